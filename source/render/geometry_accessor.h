// The CPU view of a producer pair's data: the vertex streams of a geometry
// producer and the 16-bit indices of an index producer, for the code that
// reads meshes on the processor (face normals, collision meshes, batching).
//
// Ownership, one rule for every caller: an accessor is reference counted
// and starts with one reference, held by whoever made it. The render device
// keeps one accessor per producer pair in a cache that holds that first
// reference, and answers the same accessor on later calls. A pointer from
// RenderDevice::geometry_accessor may be used at once; a caller that keeps
// it past the release of either producer, or past the device, takes a
// reference (add_reference) and gives it back (release_reference) when
// done. Nobody deletes an accessor: the last release_reference does. When a
// producer of the pair is released or destroyed, the device drops its
// cached reference and cuts the accessor off the producers; the accessor
// keeps the data it showed, so holders never read freed memory.
//
// Main thread only. Nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <utility>

#include "render/vertex_streams.h"

namespace kvr {

// The index data of an accessor, in this order.
struct IndexRecord {
    std::uint32_t index_count = 0;
    const std::uint16_t* indices = nullptr;
    std::uint32_t first_index = 0;
    std::uint32_t reserved = 0;
    std::uint32_t words[2] = {0, 0};
    // render_atom.h; 3, a triangle list, for the meshes read here.
    std::uint32_t primitive_kind = 3;
};

class GeometryAccessor {
public:
    GeometryAccessor() = default;
    GeometryAccessor(const GeometryAccessor&) = delete;
    GeometryAccessor& operator=(const GeometryAccessor&) = delete;

    void add_reference() { ++references_; }
    // Deletes the accessor when the count drops to 0 or below.
    void release_reference();
    std::int32_t reference_count() const { return references_; }

    virtual bool has_indices() = 0;
    // Null when there are none.
    virtual const IndexRecord* indices() = 0;
    virtual const VertexLayout* vertex_layout() = 0;
    virtual bool has_streams() = 0;
    // Views over the vertices; valid until the data change (the owner's
    // next write) or the accessor goes.
    virtual VertexStreams* streams() = 0;
    // Loads the vertex data when the accessor does not hold it yet, then
    // answers whether a stream of that usage is there.
    virtual bool provide_stream(StreamUsage usage) = 0;

protected:
    virtual ~GeometryAccessor() = default;

private:
    std::int32_t references_ = 1;
};

// A held reference: adds one on construction, gives it back on
// destruction.
class GeometryAccessorRef {
public:
    GeometryAccessorRef() = default;
    explicit GeometryAccessorRef(GeometryAccessor* accessor) : accessor_(accessor) {
        if (accessor_ != nullptr) accessor_->add_reference();
    }
    GeometryAccessorRef(const GeometryAccessorRef& other) : GeometryAccessorRef(other.accessor_) {}
    GeometryAccessorRef& operator=(GeometryAccessorRef other) {
        std::swap(accessor_, other.accessor_);
        return *this;
    }
    ~GeometryAccessorRef() {
        if (accessor_ != nullptr) accessor_->release_reference();
    }

    GeometryAccessor* get() const { return accessor_; }
    GeometryAccessor* operator->() const { return accessor_; }
    explicit operator bool() const { return accessor_ != nullptr; }

private:
    GeometryAccessor* accessor_ = nullptr;
};

}  // namespace kvr
