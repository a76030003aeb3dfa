#include "render/model/geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/geometry_accessor.h"
#include "render/geometry_producer.h"
#include "script/value_test_support.h"
#include "utility/objects/reference_map.h"

namespace kvr {
namespace {

using test::archive_over;
using test::bytes_of;
using test::Elements;
using test::geometry_record;
using test::growable_archive;

const Elements position_uv = {{3, 1}, {2, 7}};
// Three vertices, planar: the positions, then the texture coordinates.
const std::vector<float> three_block = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 1, 0, 0, 1};

void load_geometry(Geometry& geometry, const std::string& bytes) {
    Archive in = archive_over(bytes, "hull.torvan");
    ReferenceMap references;
    geometry.load(in, references);
}

std::vector<float> floats_of(const StreamView& view, std::uint32_t per_element) {
    std::vector<float> out;
    for (std::uint32_t i = 0; i < view.count; ++i) {
        for (std::uint32_t k = 0; k < per_element; ++k) {
            float v = 0;
            std::memcpy(&v, view.element(i) + 4 * k, 4);
            out.push_back(v);
        }
    }
    return out;
}

TEST(Geometry, LoadsPlanarStreamsAndSavesThemBack) {
    Geometry geometry;
    EXPECT_EQ(geometry.type_id(), 0x7ab072d3u);
    EXPECT_TRUE(geometry.is_kind_of(0x2eb43c77));
    EXPECT_TRUE(geometry.is_kind_of(0x63be3013));
    EXPECT_TRUE(geometry.discard_after_upload);
    EXPECT_EQ(geometry.vertex_block(), nullptr);

    const std::string record = geometry_record(position_uv, 3, three_block, "hull");
    load_geometry(geometry, record);
    EXPECT_EQ(geometry.name(), script::idstring("hull"));
    EXPECT_EQ(geometry.vertex_count(), 3u);
    EXPECT_EQ(geometry.layout(), (VertexLayout{{StreamFormat::float3, StreamUsage::position},
                                               {StreamFormat::float2, StreamUsage::texcoord0}}));
    EXPECT_EQ(geometry.stream_offsets(), (std::vector<std::uint32_t>{0, 36}));
    EXPECT_EQ(geometry.vertex_size(), 20u);

    VertexStreams streams;
    view_geometry(streams, geometry);
    EXPECT_EQ(floats_of(streams.find(StreamUsage::position), 3),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(floats_of(streams.find(StreamUsage::texcoord0), 2),
              (std::vector<float>{0.5f, 0.5f, 1, 0, 0, 1}));

    Archive out = growable_archive();
    ReferenceMap references;
    geometry.save(out, references);
    EXPECT_EQ(bytes_of(out), record);
    EXPECT_EQ(geometry.clone(), nullptr);  // clones share it
}

TEST(Geometry, ARecordEndingAfterTheBlockHasNoName) {
    Geometry geometry;
    load_geometry(geometry, geometry_record(position_uv, 3, three_block, nullptr));
    EXPECT_EQ(geometry.name(), script::idstring());
    EXPECT_EQ(geometry.vertex_count(), 3u);
}

TEST(Geometry, BadRecordsAreRefusedBeforeAnythingIsSized) {
    const std::string past_end = "Archive::checked_read() Attempt to read past end of archive 'hull.torvan'";
    struct Case {
        const char* what;
        std::string record;
        std::string error;
    };
    const Case cases[] = {
        {"unknown format", geometry_record({{3, 1}, {9, 7}}, 1, {0, 0, 0, 0}),
         "[Geometry] Unknown vertex format 9 in hull.torvan"},
        {"stream count past the end", test::RecordBytes().u32(4).u32(0x10000000).u32(1), past_end},
        {"vertex count past the end", geometry_record(position_uv, 1000000, three_block), past_end},
        {"vertices without a stream", geometry_record({}, 9500000, {}),
         "[Geometry] 9500000 vertices without a stream in hull.torvan"},
        {"block one float short",
         geometry_record(position_uv, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 1, 0, 0}, nullptr),
         past_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry geometry;
        load_geometry(geometry, geometry_record(position_uv, 3, three_block, "kept"));
        EXPECT_EQ(script::test::error_text([&] { load_geometry(geometry, c.record); }), c.error);
        EXPECT_EQ(geometry.vertex_count(), 3u);  // what it held stays
        EXPECT_EQ(geometry.layout().size(), 2u);
        EXPECT_NE(geometry.vertex_block(), nullptr);
    }
}

TEST(Geometry, SetLayoutKeepsTheStreamsThatStay) {
    const VertexLayout base = {{StreamFormat::float3, StreamUsage::position},
                               {StreamFormat::float2, StreamUsage::texcoord0}};
    Geometry geometry;
    geometry.set_layout(4, base);
    VertexStreams streams;
    view_geometry(streams, geometry);
    for (std::uint32_t i = 0; i < 4; ++i) {
        const float p[3] = {float(i), float(i) + 0.5f, 0};
        std::memcpy(streams.find(StreamUsage::position).element(i), p, 12);
        const float uv[2] = {float(i) * 10, 0};
        std::memcpy(streams.find(StreamUsage::texcoord0).element(i), uv, 8);
    }
    const std::uint8_t* block = geometry.vertex_block();
    geometry.set_layout(4, base);  // nothing to do
    EXPECT_EQ(geometry.vertex_block(), block);

    geometry.set_layout(10, base);  // grows: the first four stay
    view_geometry(streams, geometry);
    EXPECT_EQ(geometry.stream_offsets(), (std::vector<std::uint32_t>{0, 120}));
    EXPECT_EQ(floats_of(streams.find(StreamUsage::texcoord0), 2)[6], 30.0f);
    EXPECT_EQ(floats_of(streams.find(StreamUsage::position), 3)[10], 3.5f);

    // A normal stream joins; a changed texture-coordinate format is not copied.
    geometry.set_layout(4, {{StreamFormat::float3, StreamUsage::position},
                            {StreamFormat::float3, StreamUsage::normal},
                            {StreamFormat::float4, StreamUsage::texcoord0}});
    view_geometry(streams, geometry);
    EXPECT_EQ(geometry.vertex_count(), 4u);
    EXPECT_EQ(geometry.vertex_size(), 40u);
    EXPECT_EQ(geometry.stream_offsets(), (std::vector<std::uint32_t>{0, 48, 96}));
    EXPECT_EQ(floats_of(streams.find(StreamUsage::position), 3),
              (std::vector<float>{0, 0.5f, 0, 1, 1.5f, 0, 2, 2.5f, 0, 3, 3.5f, 0}));
}

TEST(Geometry, TheLastUploadReleasesTheBlock) {
    for (const bool discard : {true, false}) {
        SCOPED_TRACE(discard);
        Geometry geometry;
        load_geometry(geometry, geometry_record(position_uv, 3, three_block));
        geometry.discard_after_upload = discard;
        add_pending_upload(&geometry);
        add_pending_upload(&geometry);
        complete_upload(&geometry);
        EXPECT_EQ(geometry.vertex_count(), 3u);
        complete_upload(&geometry);
        EXPECT_EQ(geometry.pending_uploads, 0);
        EXPECT_EQ(geometry.vertex_count(), discard ? 0u : 3u);
        EXPECT_EQ(geometry.vertex_size(), discard ? 0u : 20u);
        EXPECT_EQ(geometry.vertex_block() == nullptr, discard);
        EXPECT_EQ(geometry.layout().size(), 2u);  // layout and offsets stay
        EXPECT_EQ(geometry.stream_offsets().size(), 2u);
    }
    complete_upload(nullptr);
}

// Interleaves a geometry's planar streams into the device, and takes its
// pending upload back when the device has them.
class PlanarGP : public GeometryProducer {
public:
    explicit PlanarGP(Geometry& source) : geometry_(source) {}

    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout = geometry_.layout();
        vertex_count = static_cast<std::int32_t>(geometry_.vertex_count());
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        VertexStreams from;
        VertexStreams to;
        view_geometry(from, geometry_);
        from.first_vertex = first;
        to.view_interleaved(geometry_.layout(), static_cast<std::uint8_t*>(destination),
                            static_cast<std::uint32_t>(count));
        for (const StreamView& out : to.views) {
            const StreamView in = from.find(out.usage);
            for (std::uint32_t i = 0; i < out.count; ++i)
                std::memcpy(out.element(i), in.element(i), stream_format_size(out.format));
        }
    }
    void release_source_data() override { complete_upload(&geometry_); }

private:
    Geometry& geometry_;
};

using GeometryUploadTest = test::ModelTest;

TEST_F(GeometryUploadTest, PlanarStreamsReachTheDeviceInterleaved) {
    Geometry geometry;
    load_geometry(geometry, geometry_record(position_uv, 3, three_block));
    add_pending_upload(&geometry);
    PlanarGP producer(geometry);
    device.acquire_geometry_producer(&producer);

    const wd3d::VertexCopy* copy = device.vertex_copy(&producer);
    ASSERT_NE(copy, nullptr);
    std::vector<float> uploaded(copy->bytes.size() / 4);
    std::memcpy(uploaded.data(), copy->bytes.data(), copy->bytes.size());
    EXPECT_EQ(uploaded, (std::vector<float>{0, 0, 0, 0.5f, 0.5f, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(geometry.vertex_block(), nullptr);  // the only upload is done

    // Read back per stream through the pair's accessor.
    GeometryAccessor* accessor = device.geometry_accessor(&producer, nullptr);
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(floats_of(accessor->streams()->find(StreamUsage::texcoord0), 2),
              (std::vector<float>{0.5f, 0.5f, 1, 0, 0, 1}));
    EXPECT_EQ(floats_of(accessor->streams()->find(StreamUsage::position), 3),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace kvr
