// The alpha level stream of a decal type: one extra per-vertex value stream
// that the decal producer draws with its own vertices.
//
// A decal type that sets "alpha_level" owns one. Every decal placed with an
// alpha-level variation adds an entry covering its vertices; each vertex of
// the stream carries (0, 0, threshold, level) for the decal's render
// template, the level falling from 1 to 0 over the decal's fade-in window
// and 1 before and after it. Entries leave at their end time only, oldest
// or not. The clock is the default animation clock unless one is given.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>

#include "render/geometry_producer.h"

namespace kvr {

struct AnimationClock;

class AlphaLevelProducer {
public:
    struct Entry {
        float end = 0.0f;
        float start = 0.0f;
        float full = 0.0f;
        float level = 1.0f;
        float threshold = 0.0f;
        std::int32_t vertex_count = 0;
    };

    // No buffer of its own: written into the device's per-frame buffer at
    // each draw, one float4 (usage color1) a vertex.
    class Geometry final : public GeometryProducer {
    public:
        explicit Geometry(AlphaLevelProducer& owner) : owner_(owner) {}
        std::int32_t storage_kind() const override { return 1; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
        // At most `count` vertices, oldest entry first.
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    private:
        AlphaLevelProducer& owner_;
    };

    explicit AlphaLevelProducer(AnimationClock* clock = nullptr);
    AlphaLevelProducer(const AlphaLevelProducer&) = delete;
    AlphaLevelProducer& operator=(const AlphaLevelProducer&) = delete;

    // One decal of `vertex_count` vertices, living `lifetime` seconds, whose
    // level falls over `fade_in` seconds starting `start_delay` from now.
    void add_decal(std::int32_t vertex_count, float lifetime, float start_delay, float fade_in, float threshold);
    // Once per frame: drops expired entries and sets the levels.
    void update();

    Geometry& geometry() { return geometry_; }
    const std::deque<Entry>& entries() const { return entries_; }
    std::int32_t total() const { return total_; }

private:
    float now() const;

    AnimationClock* clock_;
    Geometry geometry_{*this};
    std::int32_t total_ = 0;
    std::deque<Entry> entries_;
};

}  // namespace kvr
