// The vocabulary of all vertex code: element formats and their sizes, usage
// ids, vertex layouts, and the stream views through which code reads and
// writes one attribute of many vertices, wherever they lie.
//
// A layout is an ordered list of (format, usage) elements. Interleaved, a
// vertex holds its elements in layout order, each at the sum of the sizes of
// the elements before it, and the layout's size is the vertex size. Planar
// (a Geometry's block), each element is one contiguous stream, the streams
// one after another.
//
// A StreamView does not own the memory it describes; it lives as long as
// whoever made it keeps that memory. Formats outside 0-8 have no size (0);
// loaders refuse them, and code of the engine uses none.
//
// Plain values; any thread. Nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace kvr {

enum class StreamFormat : std::uint32_t {
    none = 0,
    float1 = 1,
    float2 = 2,
    float3 = 3,
    float4 = 4,
    // Four bytes in the device's colour order; also four bone indices.
    color = 5,
    short2 = 6,
    short4 = 7,
    // Three floats the device never packs.
    float3_raw = 8,
};

inline constexpr std::uint32_t stream_format_count = 9;

// The device passes ids 1-21 as the declaration usages of the table in
// d3d9/vertex_declaration.h; 22-32 are not passed.
enum class StreamUsage : std::uint32_t {
    none = 0,
    position = 1,
    normal = 2,
    position1 = 3,
    normal1 = 4,
    color0 = 5,
    color1 = 6,
    texcoord0 = 7,
    texcoord1 = 8,
    texcoord2 = 9,
    texcoord3 = 10,
    texcoord4 = 11,
    texcoord5 = 12,
    texcoord6 = 13,
    texcoord7 = 14,
    blend_indices0 = 15,
    blend_indices1 = 16,
    blend_weights0 = 17,
    blend_weights1 = 18,
    point_size = 19,
    binormal = 20,
    tangent = 21,
};

inline constexpr std::uint32_t stream_usage_count = 33;

// Bytes of one element: 0, 4, 8, 12, 16, 4, 4, 8, 12 for formats 0-8; 0 for
// any other id.
std::uint32_t stream_format_size(StreamFormat format);
// "float3", ...; "" for ids outside 0-8.
std::string_view stream_format_name(StreamFormat format);
// "position", "texcoord3", ...; "" for the unnamed ids and those past 32.
std::string_view stream_usage_name(StreamUsage usage);

struct VertexElement {
    StreamFormat format = StreamFormat::none;
    StreamUsage usage = StreamUsage::none;

    friend bool operator==(const VertexElement&, const VertexElement&) = default;
};

using VertexLayout = std::vector<VertexElement>;

// The vertex size: the sum of the element sizes.
std::uint32_t layout_size(const VertexLayout& layout);
// Whether some element has that usage.
bool layout_has(const VertexLayout& layout, StreamUsage usage);

struct StreamView {
    std::uint32_t offset = 0;
    std::uint32_t stride = 0;
    std::uint32_t count = 0;
    std::uint8_t* data = nullptr;
    StreamFormat format = StreamFormat::none;
    StreamUsage usage = StreamUsage::none;
    std::uint32_t reserved = 0;

    // Element i: data + offset + i x stride (i below count).
    std::uint8_t* element(std::uint32_t i) const {
        return data + offset + static_cast<std::size_t>(i) * stride;
    }
};

class VertexStreams {
public:
    // One view per element over a planar block of vertex_count vertices:
    // stride = the element size, data = block + the running stream offset.
    void view_planar(const VertexLayout& layout, std::uint32_t vertex_count, std::uint8_t* block);
    // One view per element over interleaved vertices: offset = the sizes of
    // the elements before it, stride = the layout's size.
    void view_interleaved(const VertexLayout& layout, std::uint8_t* data, std::uint32_t vertex_count);

    // The first view of that usage, moved on by first_vertex when that is
    // positive (count reduced, data advanced by first_vertex x stride); a
    // view of format none when no view has the usage. Test the format
    // before using a view.
    StreamView find(StreamUsage usage) const;
    // The (format, usage) of every view, in list order.
    void layout(VertexLayout& out) const;

    std::vector<StreamView> views;
    std::int32_t first_vertex = 0;

    // Copies elements of `Size` bytes between two views, each with its own
    // stride. With repeat on and counts that differ, the source's elements
    // are written over and over until the destination is full; otherwise the
    // source's count of elements goes to the start of the destination (no
    // more than it holds). Size is 4, 8, 12 or 16.
    template <std::uint32_t Size>
    static void fill_repeating(const StreamView& destination, const StreamView& source, bool repeat);
};

// For each source stream whose usage the destination also has (in source
// order), fill_repeating of its element size; streams of other sizes are
// skipped.
void copy_vertex_streams(VertexStreams& destination, const VertexStreams& source, bool repeat);

template <std::uint32_t Size>
void VertexStreams::fill_repeating(const StreamView& destination, const StreamView& source, bool repeat) {
    static_assert(Size == 4 || Size == 8 || Size == 12 || Size == 16);
    if (repeat && destination.count != source.count) {
        if (source.count == 0) return;
        for (std::uint32_t i = 0, from = 0; i < destination.count; ++i) {
            std::memcpy(destination.element(i), source.element(from), Size);
            if (++from == source.count) from = 0;
        }
        return;
    }
    const std::uint32_t count = source.count < destination.count ? source.count : destination.count;
    for (std::uint32_t i = 0; i < count; ++i) std::memcpy(destination.element(i), source.element(i), Size);
}

}  // namespace kvr
