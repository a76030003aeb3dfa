#include "render/vertex_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvr {
namespace {

TEST(VertexStreams, FormatTable) {
    struct Row {
        std::uint32_t id;
        std::uint32_t size;
        const char* name;
    };
    const Row rows[] = {{0, 0, "none"},        {1, 4, "float1"}, {2, 8, "float2"},   {3, 12, "float3"},
                        {4, 16, "float4"},     {5, 4, "color"},  {6, 4, "short2"},   {7, 8, "short4"},
                        {8, 12, "float3_raw"}, {9, 0, ""},       {0xFFFFFFFF, 0, ""}};
    for (const Row& row : rows) {
        const auto format = static_cast<StreamFormat>(row.id);
        EXPECT_EQ(stream_format_size(format), row.size) << row.id;
        EXPECT_EQ(stream_format_name(format), row.name) << row.id;
    }
}

TEST(VertexStreams, UsageTable) {
    const char* const names[] = {
        "none",           "position",   "normal",    "position1",      "normal1",        "color0",
        "color1",         "texcoord0",  "texcoord1", "texcoord2",      "texcoord3",      "texcoord4",
        "texcoord5",      "texcoord6",  "texcoord7", "blend_indices0", "blend_indices1", "blend_weights0",
        "blend_weights1", "point_size", "binormal",  "tangent"};
    for (std::uint32_t id = 0; id < std::size(names); ++id)
        EXPECT_EQ(stream_usage_name(static_cast<StreamUsage>(id)), names[id]) << id;
    EXPECT_EQ(stream_usage_name(static_cast<StreamUsage>(22)), "");  // unnamed ids
    EXPECT_EQ(stream_usage_name(static_cast<StreamUsage>(32)), "");
    EXPECT_EQ(StreamUsage::texcoord7, static_cast<StreamUsage>(14));
    EXPECT_EQ(StreamUsage::tangent, static_cast<StreamUsage>(21));
}

const VertexLayout lit_textured = {{StreamFormat::float3, StreamUsage::position},
                                   {StreamFormat::float3, StreamUsage::normal},
                                   {StreamFormat::float2, StreamUsage::texcoord0}};

TEST(VertexStreams, InterleavedViews) {
    EXPECT_EQ(layout_size(lit_textured), 32u);
    EXPECT_TRUE(layout_has(lit_textured, StreamUsage::normal));
    EXPECT_FALSE(layout_has(lit_textured, StreamUsage::color0));

    std::vector<std::uint8_t> data(32 * 5);
    VertexStreams streams;
    streams.view_interleaved(lit_textured, data.data(), 5);
    ASSERT_EQ(streams.views.size(), 3u);
    const std::uint32_t offsets[] = {0, 12, 24};
    for (std::size_t i = 0; i < 3; ++i) {
        const StreamView& view = streams.views[i];
        EXPECT_EQ(view.offset, offsets[i]);
        EXPECT_EQ(view.stride, 32u);
        EXPECT_EQ(view.count, 5u);
        EXPECT_EQ(view.data, data.data());
        EXPECT_EQ((VertexElement{view.format, view.usage}), lit_textured[i]);
        EXPECT_EQ(view.reserved, 0u);
    }
    EXPECT_EQ(streams.views[2].element(3), data.data() + 24 + 3 * 32);

    VertexLayout back;
    streams.layout(back);
    EXPECT_EQ(back, lit_textured);
}

TEST(VertexStreams, PlanarViewsAndFind) {
    std::vector<std::uint8_t> block(32 * 4);
    VertexStreams streams;
    streams.view_planar(lit_textured, 4, block.data());
    ASSERT_EQ(streams.views.size(), 3u);
    EXPECT_EQ(streams.views[1].data, block.data() + 48);  // after 4 positions
    EXPECT_EQ(streams.views[2].data, block.data() + 96);
    EXPECT_EQ(streams.views[2].stride, 8u);
    EXPECT_EQ(streams.views[2].offset, 0u);

    StreamView normals = streams.find(StreamUsage::normal);
    EXPECT_EQ(normals.format, StreamFormat::float3);
    EXPECT_EQ(normals.count, 4u);
    streams.first_vertex = 1;
    normals = streams.find(StreamUsage::normal);
    EXPECT_EQ(normals.count, 3u);
    EXPECT_EQ(normals.data, block.data() + 48 + 12);
    streams.first_vertex = 9;  // past the end: nothing left
    EXPECT_EQ(streams.find(StreamUsage::normal).count, 0u);

    const StreamView missing = streams.find(StreamUsage::tangent);
    EXPECT_EQ(missing.format, StreamFormat::none);
    EXPECT_EQ(missing.usage, StreamUsage::none);
    EXPECT_EQ(missing.reserved, 0u);
}

}  // namespace
}  // namespace kvr
