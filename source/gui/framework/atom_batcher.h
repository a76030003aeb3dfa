// The GUI's atom batcher: a render device that the workspaces draw into
// instead of the real one. It records the atoms handed to it, sorts them
// back to front (batch_entry_before), merges runs of neighbours that share
// template, texture, camera and vertex layout into batch atoms whose
// vertices are already in world space, and hands only those to the real
// device at flush.
//
// Indexed atoms cannot be merged: they go to the real device at once and
// only split the runs they sort between. A batch draws with the render
// states of its first atom; every batchable atom is taken to be a triangle
// list of 3 x primitive count vertices.
//
// Vertices are transformed once per producer, version, instance and world
// matrix and then copied from a cache keyed by the producer's address; a
// frame that records the same atoms in the same order with unchanged
// producers and matrices reuses its batches and rewrites no vertex. The
// cache must be cleared (clear_cache) whenever producers may have been
// destroyed: the GUI root does it whenever a workspace comes or goes.
//
// Ownership: the batcher owns its batches and cached vertices; recorded
// atoms, their producers and the real device are the callers' and must
// live until the next flush. A batcher's device is never a batcher, so a
// batch atom is never batched again. Main thread only; nothing here throws but
// allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/render_device.h"
#include "render/shader_parameter_source.h"
#include "utility/math/math_types.h"

namespace kvr {

class AtomBatcher;

// One recorded atom; batchable unless it came through render_indexed_atom.
struct BatchEntry {
    RenderAtom* atom = nullptr;
    bool batchable = false;
};

// Farther atoms first; at equal depth by the address of the channel-0
// texture, larger first (null counts 0), so equal textures become
// neighbours. Equal depth and texture: equivalent.
bool batch_entry_before(const BatchEntry& a, const BatchEntry& b);

// The stride of the atom's first producer's layout and the byte offset of
// its (last) position element, -1 when it has none.
struct VertexShape {
    std::int32_t stride = 0;
    std::int32_t position_offset = -1;
    friend bool operator==(const VertexShape&, const VertexShape&) = default;
};
VertexShape vertex_shape(const RenderAtom& atom);

class BatchAtom {
public:
    // Identity world matrix (the vertices are in world space); the rest
    // from the source, the first atom's parameters.
    class ShaderParameters : public ShaderParameterSource,
                             public TransformSP,
                             public RasterizerSPConfigurable {
    public:
        RasterizerSP* rasterizer_sp() override;
        TransformSP* transform_sp() override { return this; }
        Texture* texture(std::int32_t channel) override;
        const Matrix4& world_matrix() override { return world_; }
        const Matrix4& view_matrix() override;
        const Matrix4& proj_matrix() override;

        ShaderParameterSource* source = nullptr;

    private:
        Matrix4 world_;
    };

    // A dynamic buffer (storage kind 2) that writes every merged atom's
    // world-space vertices, whatever range it is asked for.
    class Producer : public GeometryProducer {
    public:
        explicit Producer(BatchAtom* batch) : batch_(batch) {}
        std::int32_t storage_kind() const override { return 2; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    private:
        BatchAtom* batch_;
    };

    BatchAtom(AtomBatcher* owner, RenderAtom* first);
    BatchAtom(const BatchAtom&) = delete;
    BatchAtom& operator=(const BatchAtom&) = delete;

    // Starts the batch anew at the atom (no atoms merged yet).
    void reset(RenderAtom* start);
    void add(RenderAtom* merged) { atoms.push_back(merged); }
    // Whether the records from `position` are this batch's atoms, in order,
    // with their vertices cached for it and still drawing alike; on success
    // the batch takes the first record's template and depth.
    bool matches(const BatchEntry* position, const BatchEntry* end);
    bool can_merge(const BatchEntry& entry);
    // Batchable, with the batch's template, texture and camera.
    bool draws_alike(const BatchEntry& entry);
    void draw(RenderDevice& device);

    RenderAtom atom;
    RenderAtom* first = nullptr;
    std::vector<RenderAtom*> atoms;
    ShaderParameters shader_parameters;
    Producer producer{this};
    AtomBatcher* owner;
    VertexShape shape;
};

class AtomBatcher : public EmptyRenderDevice {
public:
    struct CacheEntry {
        bool valid = false;
        std::uint32_t version = 0;
        std::vector<std::uint8_t> buffer;
        Matrix4 world;
        const BatchAtom* batch = nullptr;
        std::uint32_t instance_id = 0;
    };

    AtomBatcher() = default;
    ~AtomBatcher() override;

    // Passed on to the real device at once, and recorded unbatchable.
    void render_indexed_atom(IndexedRenderAtom& atom) override;
    // Recorded; drawn at the next flush.
    void render_atom(RenderAtom& atom) override;

    // A batcher never draws into a batcher: given one (itself included),
    // it draws into that batcher's device. Else its batch atoms would be
    // recorded and batched again, a batch's source and producer forwarding
    // to a batch's, and an indexed atom passed on to itself.
    void set_device(RenderDevice* device) { device_ = drawing_device(device); }
    RenderDevice* device() const { return device_; }
    // Sorts, batches and draws what was recorded into the device (a
    // batcher's device for a batcher); the record list is empty afterwards.
    // Nothing recorded: nothing drawn.
    void flush(RenderDevice* device);
    void clear_cache() { cache_.clear(); }

    // Whether the producer's vertices for that world matrix were made for
    // this batch and are still current.
    bool is_cached(GeometryProducer* producer, const Matrix4& world, const BatchAtom* batch);
    // Writes `vertex_count` vertices of the producer into the destination
    // with their positions taken to world space, through the cache.
    void write_transformed(GeometryProducer* producer, std::uint8_t* destination, std::int32_t vertex_count,
                           const VertexShape& shape, const Matrix4& world, const BatchAtom* batch);

    const std::vector<BatchEntry>& recorded() const { return recorded_; }
    std::size_t pool_size() const { return pool_.size(); }
    std::int32_t batch_count() const { return batch_count_; }
    const BatchAtom& batch(std::size_t index) const { return *pool_[index]; }
    std::size_t cache_size() const { return cache_.size(); }

private:
    // The device itself, or for a batcher its device (never a batcher).
    static RenderDevice* drawing_device(RenderDevice* device);

    std::vector<BatchEntry> recorded_;
    std::vector<std::unique_ptr<BatchAtom>> pool_;
    std::int32_t batch_count_ = 0;
    RenderDevice* device_ = nullptr;
    std::unordered_map<const GeometryProducer*, CacheEntry> cache_;
};

}  // namespace kvr
