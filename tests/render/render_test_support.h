// Helpers shared by the render tests: a device that records what reaches it,
// producers with fixed data, and the text of a thrown error.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/render_device.h"
#include "render/render_layer.h"
#include "render/texture.h"
#include "script/value_test_support.h"
#include "utility/math/math_types.h"

namespace kvr::test {

using script::test::error_text;

// An empty device that writes one line per call that reaches it (the
// operation's name and the address it was given) and keeps the layers and
// targets it is handed.
class RecordingDevice : public EmptyRenderDevice {
public:
    std::vector<std::string> calls;
    std::vector<RenderLayer> layers;
    RenderTargetMap targets;
    std::vector<RenderAtom*> atoms;

    static std::string line(const char* operation, const void* argument) {
        return std::string(operation) + " " + std::to_string(reinterpret_cast<std::uintptr_t>(argument));
    }

    void acquire_index_producer(IndexProducer* p) override { calls.push_back(line("acquire_index_producer", p)); }
    void acquire_geometry_producer(GeometryProducer* p) override {
        calls.push_back(line("acquire_geometry_producer", p));
    }
    void acquire_texture(Texture* t) override { calls.push_back(line("acquire_texture", t)); }
    void acquire_light(Light* l) override { calls.push_back(line("acquire_light", l)); }
    void release_atom(RenderAtom* a) override { calls.push_back(line("release_atom", a)); }
    void release_index_producer(IndexProducer* p) override { calls.push_back(line("release_index_producer", p)); }
    void release_geometry_producer(GeometryProducer* p) override {
        calls.push_back(line("release_geometry_producer", p));
    }
    void release_texture(Texture* t) override { calls.push_back(line("release_texture", t)); }
    void release_light(Light* l) override { calls.push_back(line("release_light", l)); }
    void bind_custom_render_methods() override { calls.push_back(line("bind_custom_render_methods", nullptr)); }
    void reset_render_layers() override {
        calls.push_back(line("reset_render_layers", nullptr));
        layers = default_render_layers();
    }
    void set_render_layers(const std::vector<RenderLayer>& list) override {
        calls.push_back(line("set_render_layers", nullptr));
        layers = list;
    }
    void set_render_targets(const RenderTargetMap& table) override {
        calls.push_back(line("set_render_targets", nullptr));
        if (&table != &targets) targets = table;
    }
    const RenderTargetMap& render_targets() override { return targets; }
    void render_atom(RenderAtom& atom) override { atoms.push_back(&atom); }
    void render_indexed_atom(IndexedRenderAtom& atom) override { atoms.push_back(&atom); }
};

// Vertices of three floats and a colour, numbered so that a copy shows which
// were written; counts how often its data was asked for and released.
class NumberedGeometry : public GeometryProducer {
public:
    explicit NumberedGeometry(std::int32_t count, std::int32_t kind = 0) : count_(count), kind_(kind) {}

    std::int32_t storage_kind() const override { return kind_; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout.push_back({StreamFormat::float3, StreamUsage::position});
        layout.push_back({StreamFormat::color, StreamUsage::color0});
        vertex_count = count_;
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        ++writes;
        auto* out = static_cast<std::uint8_t*>(destination);
        for (std::int32_t i = 0; i < count; ++i) {
            const float position[3] = {static_cast<float>(first + i), 0.0f, 0.0f};
            const std::uint32_t color = 0xFF000000u + static_cast<std::uint32_t>(first + i);
            std::memcpy(out, position, sizeof position);
            std::memcpy(out + sizeof position, &color, sizeof color);
            out += 16;
        }
    }
    void release_source_data() override { ++releases; }

    int writes = 0;
    int releases = 0;

private:
    std::int32_t count_;
    std::int32_t kind_;
};

// Indices 0, 1, 2, ... of a triangle list.
class CountingIndices : public IndexProducer {
public:
    explicit CountingIndices(std::int32_t count) : count_(count) {}

    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override {
        primitive_kind = 3;
        index_count = count_;
    }
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override {
        for (std::int32_t i = 0; i < count; ++i) destination[i] = static_cast<std::uint16_t>(first + i);
    }
    void release_source_data() override { ++releases; }

    int releases = 0;

private:
    std::int32_t count_;
};

// Positions (float3) that the test changes; counts its writes.
class PointGeometry : public GeometryProducer {
public:
    explicit PointGeometry(std::vector<Vector3> list, std::int32_t kind = 0)
        : points(std::move(list)), kind_(kind) {}

    std::int32_t storage_kind() const override { return kind_; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout.push_back({StreamFormat::float3, StreamUsage::position});
        vertex_count = static_cast<std::int32_t>(points.size());
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        ++writes;
        std::memcpy(destination, points.data() + first, static_cast<std::size_t>(count) * sizeof(Vector3));
    }

    std::vector<Vector3> points;
    int writes = 0;

private:
    std::int32_t kind_;
};

// A triangle list that the test changes; counts its writes.
class ListIndices : public IndexProducer {
public:
    explicit ListIndices(std::vector<std::uint16_t> values, std::int32_t kind = 0)
        : list(std::move(values)), kind_(kind) {}

    std::int32_t storage_kind() const override { return kind_; }
    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override {
        primitive_kind = 3;
        index_count = static_cast<std::int32_t>(list.size());
    }
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override {
        ++writes;
        std::memcpy(destination, list.data() + first, static_cast<std::size_t>(count) * 2);
    }

    std::vector<std::uint16_t> list;
    int writes = 0;

private:
    std::int32_t kind_;
};

// A texture of a given format record.
class FixedTexture : public Texture {
public:
    explicit FixedTexture(TextureFormat record) { format_ = record; }
};

}  // namespace kvr::test
