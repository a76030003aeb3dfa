#include "render/model/uv_scale_offset_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvr {

namespace {

Vector2 read_uv(const StreamView& view, std::uint32_t i) {
    Vector2 uv;
    std::memcpy(&uv, view.element(i), sizeof uv);
    return uv;
}

void write_uv(const StreamView& view, std::uint32_t i, const Vector2& uv) {
    std::memcpy(view.element(i), &uv, sizeof uv);
}

bool is_uv_view(const StreamView& view) {
    return view.data != nullptr && view.format == StreamFormat::float2;
}

struct UvBinding {
    StreamUsage target;
    StreamView to;
    StreamView from;
};

}  // namespace

void map_triangle_uvs(const UVScaleOffsetBase::ChannelMapping& mapping, Vector2 (&uv)[3]) {
    for (Vector2& c : uv) {
        const Vector2 r = c;
        switch (mapping.rotation) {
            case 90:
                c = {-r.y, r.x};
                break;
            case 180:
                c = {-r.x, -r.y};
                break;
            case 270:
                c = {r.y, -r.x};
                break;
            default:
                break;
        }
    }
    constexpr float third = 0.33333334f;
    if (mapping.keep_u == 0) {
        const float low = std::floor(std::min({uv[0].x, uv[1].x, uv[2].x}));
        for (Vector2& c : uv) c.x -= low;
        const float mean = std::floor((uv[0].x + uv[1].x + uv[2].x) * third);
        for (Vector2& c : uv) c.x = std::clamp(c.x - mean, 0.0f, 1.0f);
    }
    if (mapping.keep_v == 0) {
        const float high = std::ceil(std::max({uv[0].y, uv[1].y, uv[2].y}));
        for (Vector2& c : uv) c.y -= high;
        const float mean = std::ceil((uv[0].y + uv[1].y + uv[2].y) * third);
        for (Vector2& c : uv) c.y = std::clamp(c.y - mean, -1.0f, 0.0f);
    }
    for (Vector2& c : uv) {
        c = {c.x * mapping.uv_scale.x + mapping.uv_offset.x, c.y * mapping.uv_scale.y + mapping.uv_offset.y};
    }
}

void UVScaleOffsetBase::add_uv_streams(VertexLayout& layout) const {
    for (const RangeMapping& range : range_mappings) {
        for (const ChannelMapping& channel : range.channels) {
            if (!layout_has(layout, channel.target_usage))
                layout.push_back({StreamFormat::float2, channel.target_usage});
        }
    }
}

void UVScaleOffsetBase::mapped_usages(std::vector<StreamUsage>& usages) const {
    for (const RangeMapping& range : range_mappings) {
        for (const ChannelMapping& channel : range.channels) usages.push_back(channel.target_usage);
    }
}

void UVScaleOffsetBase::write_mapped_uvs(const VertexStreams& source, const VertexStreams& destination,
                                         const std::vector<std::uint16_t>& indices) const {
    std::vector<UvBinding> bindings;
    for (const RangeMapping& range : range_mappings) {
        for (const ChannelMapping& channel : range.channels) {
            const bool bound = std::any_of(bindings.begin(), bindings.end(), [&](const UvBinding& b) {
                return b.target == channel.target_usage;
            });
            if (bound) continue;
            const StreamView from = source.find(channel.source_usage);
            const StreamView to = destination.find(channel.target_usage);
            if (!is_uv_view(from) || !is_uv_view(to)) continue;
            bindings.push_back({channel.target_usage, to, from});
        }
    }
    if (bindings.empty()) return;

    auto range = range_mappings.begin();
    const std::size_t whole = indices.size() - indices.size() % 3;
    for (std::size_t i = 0; i < whole && range != range_mappings.end(); i += 3) {
        const std::uint16_t corner[3] = {indices[i], indices[i + 1], indices[i + 2]};
        for (const ChannelMapping& channel : range->channels) {
            const auto binding = std::find_if(bindings.begin(), bindings.end(), [&](const UvBinding& b) {
                return b.target == channel.target_usage;
            });
            if (binding == bindings.end()) continue;
            // A corner outside either stream would write past the buffer.
            const std::uint32_t limit = std::min(binding->from.count, binding->to.count);
            if (corner[0] >= limit || corner[1] >= limit || corner[2] >= limit) continue;
            Vector2 uv[3] = {read_uv(binding->from, corner[0]), read_uv(binding->from, corner[1]),
                             read_uv(binding->from, corner[2])};
            map_triangle_uvs(channel, uv);
            for (int c = 0; c < 3; ++c) write_uv(binding->to, corner[c], uv[c]);
        }
        if (range->last == i + 2) ++range;
    }
}

}  // namespace kvr
