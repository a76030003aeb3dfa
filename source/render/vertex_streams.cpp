#include "render/vertex_streams.h"

#include <algorithm>
#include <array>

namespace kvr {

namespace {

constexpr std::array<std::uint32_t, stream_format_count> format_sizes = {0, 4, 8, 12, 16, 4, 4, 8, 12};
constexpr std::array<std::string_view, stream_format_count> format_names = {
    "none", "float1", "float2", "float3", "float4", "color", "short2", "short4", "float3_raw"};
constexpr std::array<std::string_view, 22> usage_names = {
    "none",           "position",   "normal",    "position1",      "normal1",        "color0",
    "color1",         "texcoord0",  "texcoord1", "texcoord2",      "texcoord3",      "texcoord4",
    "texcoord5",      "texcoord6",  "texcoord7", "blend_indices0", "blend_indices1", "blend_weights0",
    "blend_weights1", "point_size", "binormal",  "tangent"};

}  // namespace

std::uint32_t stream_format_size(StreamFormat format) {
    const auto id = static_cast<std::uint32_t>(format);
    return id < format_sizes.size() ? format_sizes[id] : 0;
}

std::string_view stream_format_name(StreamFormat format) {
    const auto id = static_cast<std::uint32_t>(format);
    return id < format_names.size() ? format_names[id] : std::string_view();
}

std::string_view stream_usage_name(StreamUsage usage) {
    const auto id = static_cast<std::uint32_t>(usage);
    return id < usage_names.size() ? usage_names[id] : std::string_view();
}

std::uint32_t layout_size(const VertexLayout& layout) {
    std::uint32_t size = 0;
    for (const VertexElement& element : layout) size += stream_format_size(element.format);
    return size;
}

bool layout_has(const VertexLayout& layout, StreamUsage usage) {
    return std::any_of(layout.begin(), layout.end(),
                       [usage](const VertexElement& e) { return e.usage == usage; });
}

void VertexStreams::view_planar(const VertexLayout& layout, std::uint32_t vertex_count, std::uint8_t* block) {
    views.clear();
    std::size_t offset = 0;
    for (const VertexElement& element : layout) {
        const std::uint32_t size = stream_format_size(element.format);
        views.push_back({0, size, vertex_count, block == nullptr ? nullptr : block + offset, element.format,
                         element.usage, 0});
        offset += static_cast<std::size_t>(vertex_count) * size;
    }
}

void VertexStreams::view_interleaved(const VertexLayout& layout, std::uint8_t* data,
                                     std::uint32_t vertex_count) {
    views.clear();
    const std::uint32_t stride = layout_size(layout);
    std::uint32_t offset = 0;
    for (const VertexElement& element : layout) {
        views.push_back({offset, stride, vertex_count, data, element.format, element.usage, 0});
        offset += stream_format_size(element.format);
    }
}

StreamView VertexStreams::find(StreamUsage usage) const {
    for (const StreamView& view : views) {
        if (view.usage != usage) continue;
        StreamView found = view;
        if (first_vertex > 0) {
            const auto skip = static_cast<std::uint32_t>(first_vertex);
            found.count = skip < found.count ? found.count - skip : 0;
            if (found.data != nullptr) found.data += static_cast<std::size_t>(skip) * found.stride;
        }
        return found;
    }
    return {};
}

void VertexStreams::layout(VertexLayout& out) const {
    out.clear();
    for (const StreamView& view : views) out.push_back({view.format, view.usage});
}

void copy_vertex_streams(VertexStreams& destination, const VertexStreams& source, bool repeat) {
    for (const StreamView& from : source.views) {
        const StreamView to = destination.find(from.usage);
        if (to.format == StreamFormat::none || to.data == nullptr || from.data == nullptr) continue;
        // A smaller destination element would be overrun.
        if (stream_format_size(to.format) < stream_format_size(from.format)) continue;
        switch (stream_format_size(from.format)) {
            case 4: VertexStreams::fill_repeating<4>(to, from, repeat); break;
            case 8: VertexStreams::fill_repeating<8>(to, from, repeat); break;
            case 12: VertexStreams::fill_repeating<12>(to, from, repeat); break;
            case 16: VertexStreams::fill_repeating<16>(to, from, repeat); break;
            default: break;
        }
    }
}

}  // namespace kvr
