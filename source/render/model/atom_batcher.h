// The atom batcher: many copies of one render atom drawn with one indexed
// draw per batch, each copy placed by the vertex shader from constant
// arrays (instance_parameters.h) indexed by the instance number that every
// vertex carries in the fourth component of its position.
//
// The batcher keeps, once, the atom's triangles renumbered over the
// distinct vertices they use (source_vertices, remapped_indices); its
// producers repeat those vertices and triangles for buffer_capacity
// instances (the vertex buffer's position element is four floats: x, y, z
// and the instance number). Each frame, instances are filed with
// add_instance into batches, each holding up to instances_per_batch
// instances of the same textures per pass (a render scope per pass
// number); render draws the frame's batches of one pass, one atom per
// scope, and ends the batcher's frame. The capacity grows one instance at a
// time when a scope holds more than ever before; instances_per_batch is the
// struct's, capped so that every vertex number of a full batch fits 16 bits
// (and at least 1).
//
// Made by the batcher registry (batcher_registry.h), which owns it, queues
// it for drawing when a frame's first instance arrives and names it. The
// batcher holds one reference on the geometry accessor, its own copy of the
// struct, and owns its batches; the instance atoms belong to the model
// instances that filed them. Nothing is reported: a template atom whose
// shader parameters have no rasterizer source keeps template name 0, which
// resolves to no template, and the device skips atoms without one.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/geometry_accessor.h"
#include "render/geometry_producer.h"
#include "render/model/instance_parameters.h"
#include "render/render_atom.h"
#include "render/shader_parameter_source.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class RenderDevice;
class RenderTemplate;

namespace atombatcher {

class BatcherRegistry;

class AtomBatcher {
public:
    class Batch;

    class Geometry final : public GeometryProducer {
    public:
        explicit Geometry(AtomBatcher& owner) : owner_(owner) {}
        std::int32_t storage_kind() const override { return 2; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    private:
        AtomBatcher& owner_;
    };

    class Indices final : public IndexProducer {
    public:
        explicit Indices(AtomBatcher& owner) : owner_(owner) {}
        std::int32_t storage_kind() const override { return 2; }
        void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override;
        void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;

    private:
        AtomBatcher& owner_;
    };

    // The accessor is the render device's for the model's producers.
    AtomBatcher(BatcherRegistry* registry, const IndexedRenderAtom& atom, GeometryAccessor* accessor,
                const InstanceParameters& instance_struct);
    AtomBatcher(const AtomBatcher&) = delete;
    AtomBatcher& operator=(const AtomBatcher&) = delete;
    ~AtomBatcher();

    // Files an instance atom (its sort depth set) for the pass this frame.
    void add_instance(IndexedRenderAtom* atom, std::int32_t pass);
    // Draws the frame's batches of the pass and ends the frame.
    void render(RenderDevice* device, std::int32_t pass);
    // Takes back the atoms of [first, last) filed this frame (their model
    // instance goes before the frame is drawn). Nothing filed and not yet
    // drawn: returns at once, so deleting every instance stays linear.
    void withdraw(const IndexedRenderAtom* first, const IndexedRenderAtom* last);
    // Deletes every batch with its scopes (the scene's objects went).
    void clear_batches();

    std::int32_t instances_per_batch() const { return instances_per_batch_; }
    std::int32_t unique_vertex_count() const { return unique_vertex_count_; }
    std::int32_t index_count() const { return index_count_; }
    const std::vector<std::uint16_t>& remapped_indices() const { return remapped_indices_; }
    const std::vector<std::uint16_t>& source_vertices() const { return source_vertices_; }
    std::int32_t buffer_capacity() const { return buffer_capacity_; }
    script::idstring render_template_name() const { return template_name_; }
    const InstanceParameters& instance_struct() const { return struct_; }
    const std::vector<std::unique_ptr<Batch>>& batches() const { return batches_; }
    const std::vector<Batch*>& frame_batches() const { return frame_batches_; }
    Geometry& geometry() { return geometry_; }
    Indices& indices() { return indices_; }

    // Set by the registry; the debug name of every batched atom.
    script::idstring name;
    // A model's shader pass for this frame only, in place of the template.
    const RenderTemplate* override_shader = nullptr;

private:
    friend class Batch;

    // The capacity grew: both producers are rebuilt one instance larger.
    void grow();

    script::idstring template_name_;
    const RenderTemplate* resolved_ = nullptr;
    std::uint32_t template_version_ = 0;
    bool template_seen_ = false;
    std::int32_t instances_per_batch_ = 1;
    GeometryAccessorRef accessor_;
    InstanceParameters struct_;
    std::int32_t unique_vertex_count_ = 0;
    std::int32_t index_count_ = 0;
    std::vector<std::uint16_t> remapped_indices_;
    std::vector<std::uint16_t> source_vertices_;
    Geometry geometry_{*this};
    Indices indices_{*this};
    std::int32_t buffer_capacity_ = 0;
    BatcherRegistry* registry_;
    std::vector<std::unique_ptr<Batch>> batches_;
    std::vector<Batch*> frame_batches_;
    // Per pass, the first batch whose scope may still take an instance this
    // frame: every batch before it is full, and would refuse, so filing
    // starts there and stays linear in the number of instances.
    std::vector<std::size_t> first_open_;
    // Atoms filed in any scope and not yet drawn or withdrawn.
    std::size_t filed_count_ = 0;
};

class AtomBatcher::Batch {
public:
    class RenderScope;

    explicit Batch(AtomBatcher& batcher) : batcher_(batcher) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch();

    // False when the pass's scope is full or the atom's textures differ
    // from its first instance's.
    bool add(IndexedRenderAtom* atom, std::int32_t pass);
    // Null when the batch has no scope for the pass yet.
    RenderScope* scope(std::int32_t pass) const;
    std::size_t scope_count() const { return scopes_.size(); }

private:
    AtomBatcher& batcher_;
    std::vector<std::unique_ptr<RenderScope>> scopes_;
};

class AtomBatcher::Batch::RenderScope {
public:
    // What the device asks of a scope's atom: render states and textures of
    // the first instance, the instance arrays as parameter block, an
    // identity world matrix (world_tm places the instances) and the
    // camera's view and projection. Not lit by scene lights.
    class ShaderParameters final : public ShaderParameterSource, public TransformSP {
    public:
        explicit ShaderParameters(RenderScope& scope) : scope_(scope) {}
        RasterizerSP* rasterizer_sp() override;
        TransformSP* transform_sp() override { return this; }
        Texture* texture(std::int32_t channel) override;
        CustomSP* parameter_block() override;
        const Matrix4& world_matrix() override { return Matrix4::identity(); }
        const Matrix4& view_matrix() override;
        const Matrix4& proj_matrix() override;

    private:
        RenderScope& scope_;
    };

    explicit RenderScope(AtomBatcher& batcher);
    RenderScope(const RenderScope&) = delete;
    RenderScope& operator=(const RenderScope&) = delete;

    // Collects the arrays and hands the scope's atom to the device; the
    // instance list is emptied.
    void render(RenderDevice* device);

    std::vector<IndexedRenderAtom*> instances;
    InstanceParameters parameters;
    IndexedRenderAtom* first_instance = nullptr;
    IndexedRenderAtom atom;
    ShaderParameters shader_parameters{*this};

private:
    AtomBatcher& batcher_;
};

}  // namespace atombatcher
}  // namespace kvr
