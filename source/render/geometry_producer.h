// The sources of vertices and indices that render atoms draw from.
//
// A GeometryProducer describes its vertices as a layout (a list of element
// format and usage pairs) and a count, and writes them on request; an
// IndexProducer does the same for 16-bit indices. The device calls
// vertex_layout (index_layout), then write_vertices (write_indices), then
// release_source_data when it acquires a producer with a buffer of its own.
//
// Storage kinds: 0 a static buffer of its own, written once; 1 no buffer of
// its own, written into the device's shared per-frame buffer at each draw;
// 2 a dynamic buffer of its own, written again whenever `version` differs
// from the one the device recorded.
//
// Ownership: producers belong to their owner (a model, a line object...).
// Destroying one tells the current render device to release it. The device
// sets and clears `device_resource`.
//
// Main thread only. Nothing here throws.
#pragma once

#include <cstdint>
#include <vector>

#include "utility/idstring.h"

namespace kvr {

// Vertex element formats by number: 0 nothing, 1 one float, 2 two floats,
// 3 three floats, 4 four floats, 5 a packed ARGB colour, 6 four bytes,
// 7 four 16-bit values, 8 three floats (normals).
// Usages: 1 position, 2 normal, 5 colour, 7 + n texture coordinates n.
struct VertexElement {
    std::int32_t format = 0;
    std::int32_t usage = 0;

    friend bool operator==(const VertexElement&, const VertexElement&) = default;
};
using VertexLayout = std::vector<VertexElement>;

inline constexpr std::int32_t vertex_format_float3 = 3;
inline constexpr std::int32_t vertex_format_color = 5;
inline constexpr std::int32_t vertex_usage_position = 1;
inline constexpr std::int32_t vertex_usage_color = 5;

// Bytes of an element format; 0 for numbers outside 0-8.
std::int32_t vertex_element_size(std::int32_t format);
// The sum of the element sizes.
std::int32_t vertex_stride(const VertexLayout& layout);

class GeometryProducer {
public:
    // Takes the next instance id of the process-wide counter.
    GeometryProducer();
    GeometryProducer(const GeometryProducer&) = delete;
    GeometryProducer& operator=(const GeometryProducer&) = delete;
    virtual ~GeometryProducer();

    virtual std::int32_t storage_kind() const { return 0; }
    // Fills the layout (the caller hands an empty one) and the vertex count.
    virtual void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) = 0;
    // Writes `count` vertices from `first` on, packed in layout order.
    virtual void write_vertices(void* destination, std::int32_t first, std::int32_t count) = 0;
    // The device has what it needs; a producer may drop its own copy.
    virtual void release_source_data() {}

    script::idstring name;
    void* device_resource = nullptr;
    std::uint32_t version = 0;
    const std::uint32_t instance_id;
};

class IndexProducer {
public:
    IndexProducer() = default;
    IndexProducer(const IndexProducer&) = delete;
    IndexProducer& operator=(const IndexProducer&) = delete;
    virtual ~IndexProducer();

    virtual std::int32_t storage_kind() const { return 0; }
    // The primitive kind (render_atom.h) and the number of indices.
    virtual void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) = 0;
    virtual void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) = 0;
    virtual void release_source_data() {}

    script::idstring name;
    void* device_resource = nullptr;
    std::uint32_t version = 0;
};

}  // namespace kvr
