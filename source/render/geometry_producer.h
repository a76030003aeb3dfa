// The sources of vertices and indices that render atoms draw from.
//
// A GeometryProducer describes its vertices as a layout (vertex_streams.h)
// and a count, and writes them, interleaved in that layout, on request; an
// IndexProducer does the same for 16-bit indices with a primitive kind
// (render_atom.h). Both are persistent objects: producers are stored in
// object archives with the meshes they draw, and the object factory makes
// the concrete kinds by class id.
//
// Storage kinds: 0 a static buffer of its own, written when the device
// acquires the producer (vertex_layout, then write_vertices for all of
// them, then release_source_data); 1 no buffer of its own, written into the
// device's shared per-frame buffer at each draw; 2 a dynamic buffer of its
// own, written again at a draw whenever `version` differs from the one the
// device recorded at its last write. The owner raises `version` when the
// data change.
//
// Ownership: producers belong to their owner (an object database, a model,
// a line object...). Destroying one tells the current render device to
// release it. The device sets and clears `device_resource`. A copy keeps
// name, version and instance id and starts without a device resource; the
// device makes one at the copy's first draw.
//
// Main thread only. The set_geometry and set_topology of the bases throw
// ErrorWithCStack (producers that cannot take a source); load and save fail
// with the archive's errors.
#pragma once

#include <cstdint>

#include "render/vertex_streams.h"
#include "script/class.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class Geometry;
class Topology;

class GeometryProducer : public Class<GeometryProducer, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x5b504537;

    // Takes the next instance id of the process-wide counter.
    GeometryProducer();
    GeometryProducer(const GeometryProducer& other);
    GeometryProducer& operator=(const GeometryProducer&) = delete;
    ~GeometryProducer() override;

    virtual std::int32_t storage_kind() const { return 0; }
    // Fills the layout (the caller hands an empty one) and the vertex count.
    virtual void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) = 0;
    // Writes `count` vertices from `first` on, interleaved in layout order.
    virtual void write_vertices(void* destination, std::int32_t first, std::int32_t count) = 0;
    // The device has what it needs; a producer may drop its own copy.
    virtual void release_source_data() {}

    // The source geometry and topology, null for producers without one.
    virtual Geometry* mutable_geometry() { return nullptr; }
    virtual const Geometry* geometry() const { return nullptr; }
    // Throws ErrorWithCStack "[GeometryProducer] Cant set geometry to this
    // type of GeometryProducer."
    virtual void set_geometry(Geometry* geometry);
    virtual Topology* mutable_topology() { return nullptr; }
    virtual const Topology* topology() const { return nullptr; }
    // Throws ErrorWithCStack "[GeometryProducer] Cant set topology to this
    // type of GeometryProducer."
    virtual void set_topology(Topology* topology);

    // Set by the device that acquired the producer, cleared by its release.
    void* device_resource = nullptr;
    std::uint32_t version = 0;
    std::uint32_t instance_id;
};

class IndexProducer : public Class<IndexProducer, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x7c0d26dd;

    // Takes the next instance id of the process-wide counter.
    IndexProducer();
    IndexProducer(const IndexProducer& other);
    IndexProducer& operator=(const IndexProducer&) = delete;
    ~IndexProducer() override;

    virtual std::int32_t storage_kind() const { return 0; }
    // The primitive kind (render_atom.h) and the number of indices.
    virtual void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) = 0;
    virtual void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) = 0;
    virtual void release_source_data() {}

    virtual Topology* mutable_topology() { return nullptr; }
    virtual const Topology* topology() const { return nullptr; }

    void* device_resource = nullptr;
    std::uint32_t version = 0;
    std::uint32_t instance_id;
};

}  // namespace kvr
