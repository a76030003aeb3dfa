// A model instance group: one model drawn many times in one indexed draw,
// each copy placed by a world matrix from lists that the group's owner
// keeps up to date (the effect system's model visualiser).
//
// Unlike the atom batcher, the group places the copies on the processor:
// each frame it writes one copy of the model's vertices per matrix, already
// in world space, into a dynamic vertex buffer, and repeats the model's
// indices once per copy (index data written into the device's per-frame
// buffer at each draw). Positions are transformed, and normals where the
// mesh has them; tangent frames (streams 21 and 20) only when the template's
// first method for the current technique is a custom one. Every other
// stream repeats as it is. The copies are taken from the lists in order,
// as many as keep the index count within 16 bits (65535 / index count) and
// every copy's vertex numbers too (65536 / vertex count).
//
// Construction detaches the source model from its parent and sets its
// world matrix to the identity (its shader parameters then supply that),
// then copies the model's vertex data and whole index data through the
// render device's geometry accessor: later changes to the model do not
// reach the group, and without a device or an accessor the group is empty.
// The group draws with the model's first render atom's material and render
// states, all of the model's groups' triangles, with no visibility test or
// bone update of its own.
//
// Ownership: the caller owns the source model and the matrix lists and
// keeps them alive for the group's life. Main thread only. Nothing is
// reported: an empty group draws nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry_producer.h"
#include "render/model/geometry.h"
#include "render/render_atom.h"
#include "scene/renderable_object_3d.h"
#include "utility/math/math_types.h"

namespace kvr {

class Model;

class ModelInstanceGroup : public RenderableObject3D {
public:
    class Geometry final : public GeometryProducer {
    public:
        explicit Geometry(ModelInstanceGroup& owner) : owner_(owner) {}
        std::int32_t storage_kind() const override { return 2; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    private:
        ModelInstanceGroup& owner_;
    };

    class GIndices final : public IndexProducer {
    public:
        explicit GIndices(ModelInstanceGroup& owner) : owner_(owner) {}
        std::int32_t storage_kind() const override { return 1; }
        void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override;
        void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;

    private:
        ModelInstanceGroup& owner_;
    };

    explicit ModelInstanceGroup(Model& source);
    ModelInstanceGroup(const ModelInstanceGroup&) = delete;
    ModelInstanceGroup& operator=(const ModelInstanceGroup&) = delete;
    ~ModelInstanceGroup() override;

    void add_source(const std::vector<Matrix4>* matrices);
    // The first entry of that list; nothing when it is not in the group.
    void remove_source(const std::vector<Matrix4>* matrices);
    // The matrices of every list, capped to keep indices within 16 bits.
    std::int32_t instance_count() const;
    // That cap: the copies one draw holds.
    std::int32_t max_instances() const;
    void render(RenderDevice* device) override;

    std::int32_t vertex_count() const { return static_cast<std::int32_t>(geometry_.vertex_count()); }
    std::int32_t index_count() const { return static_cast<std::int32_t>(indices_.size()); }
    const IndexedRenderAtom& atom() const { return atom_; }
    // The atom's name in logs ("ModelInstanceGroup" until set).
    void set_tag(script::idstring tag) { atom_.tag = tag; }
    Geometry& geometry_producer() { return producer_; }
    GIndices& index_producer() { return index_producer_; }

private:
    // Writes up to `limit` copies, each source vertex through its matrix.
    void transform_instances(VertexStreams& destination, std::int32_t limit);

    kvr::Geometry geometry_;
    std::vector<const std::vector<Matrix4>*> sources_;
    Geometry producer_{*this};
    GIndices index_producer_{*this};
    std::uint32_t template_version_ = 0;
    bool templates_seen_ = false;
    IndexedRenderAtom atom_;
    Model* source_;
    std::vector<std::uint16_t> indices_;
};

}  // namespace kvr
