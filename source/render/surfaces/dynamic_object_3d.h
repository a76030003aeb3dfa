// A drawable scene object whose vertices are written anew each time the
// device draws it, straight into the device's shared per-frame buffer
// (storage kind 1), instead of being uploaded once: the base of motion
// sweeps and decal producers.
//
// A subclass embeds one DynamicObject3DGP, puts it in its render atom's
// geometry list, reports its layout and count (vertex_layout), writes
// exactly that many vertices of that layout (write_vertices) and hands the
// atom to the device from render. Dynamic objects draw without indices;
// the index operations are there for completeness and no subclass uses
// them. Main thread only.
#pragma once

#include <cstdint>

#include "render/geometry_producer.h"
#include "scene/renderable_object_3d.h"

namespace kvr {

class DynamicObject3D : public RenderableObject3D {
public:
    // Forwards the device's geometry requests to its owner.
    class DynamicObject3DGP final : public GeometryProducer {
    public:
        explicit DynamicObject3DGP(DynamicObject3D& owner) : owner_(owner) {}
        std::int32_t storage_kind() const override { return owner_.vertex_storage_kind(); }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
            owner_.vertex_layout(layout, vertex_count);
        }
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
            owner_.write_vertices(destination, first, count);
        }
        DynamicObject3D& owner() const { return owner_; }

    private:
        DynamicObject3D& owner_;
    };

    DynamicObject3D() = default;
    DynamicObject3D(const DynamicObject3D&) = delete;
    DynamicObject3D& operator=(const DynamicObject3D&) = delete;

    virtual std::int32_t vertex_storage_kind() const { return 1; }
    virtual void vertex_layout(VertexLayout& /*layout*/, std::int32_t& /*vertex_count*/) {}
    virtual void write_vertices(void* /*destination*/, std::int32_t /*first*/, std::int32_t /*count*/) {}
    virtual std::int32_t index_storage_kind() const { return 1; }
    virtual void index_layout(std::int32_t& /*primitive_kind*/, std::int32_t& /*index_count*/) {}
    virtual void write_indices(std::uint16_t* /*destination*/, std::int32_t /*first*/, std::int32_t /*count*/) {}
};

}  // namespace kvr
