#include "render/model/normal_producers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "producer_test_support.h"
#include "render/d3d9/d3d_render_device.h"
#include "script/value_test_support.h"
#include "utility/objects/reference_map.h"

namespace kvr {
namespace {

using test::element;
using test::make_geometry;
using test::make_topology;
using test::near2;
using test::near3;
using test::Written;
using F = StreamFormat;
using U = StreamUsage;

TEST(NormalProducerLayoutTest, DerivedStreamsJoinTheGeometrysLayout) {
    struct Case {
        VertexLayout source;
        bool texture_space;
        VertexLayout expected;
    };
    const VertexElement position = element(F::float3, U::position);
    const VertexElement uv = element(F::float2, U::texcoord0);
    const VertexElement normal = element(F::float3, U::normal);
    const VertexElement weights = element(F::float3, U::blend_weights0);
    const Case cases[] = {
        {{position, uv}, false, {position, normal, uv}},
        {{weights, position, uv}, false, {weights, normal, position, uv}},
        {{uv}, false, {normal, uv}},
        {{position, uv},
         true,
         {position, uv, element(F::float3, U::binormal), element(F::float3, U::tangent), normal}},
    };
    for (const Case& c : cases) {
        Geometry geometry;
        geometry.set_layout(3, c.source);
        NormalManagingGP normals(&geometry, nullptr);
        TextureSpaceGP frames(&geometry, nullptr);
        GeometryProducer& producer = c.texture_space ? static_cast<GeometryProducer&>(frames) : normals;
        VertexLayout layout;
        std::int32_t count = 0;
        producer.vertex_layout(layout, count);
        EXPECT_EQ(layout, c.expected);
        EXPECT_EQ(count, 3);
    }
    EXPECT_EQ(layout_size({position, normal, uv}), 32u);
}

// Two triangles that meet at an angle, each on three vertices of its own:
// (0, 0, 1) of area 0.5 and (1, -1, 1) / 2 of area sqrt(3) / 2.
std::unique_ptr<Geometry> bent_pair() {
    return make_geometry(
        6, {{element(F::float3, U::position), {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}}});
}

TEST(NormalManagingTest, RunsOfBitZeroShareTheirSmoothedNormal) {
    auto geometry = bent_pair();
    const Vector3 first{0, 0, 1};
    const Vector3 second = Vector3{1, -1, 1} * (1.0f / std::sqrt(3.0f));
    const Vector3 shared = Vector3{1, -1, 2} * (1.0f / std::sqrt(6.0f));  // area-weighted
    struct Case {
        std::vector<std::uint8_t> flags;
        std::vector<Vector3> expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, {shared, shared, shared, shared, shared, shared}},
        // Bit 0 toggles between the triangles: a hard edge, although
        // vertices 2 and 4 lie at one place. Bit 1 does not split normals.
        {{0, 2, 0, 1, 3, 1}, {first, first, first, second, second, second}},
    };
    for (const Case& c : cases) {
        auto topology = make_topology({0, 1, 2, 3, 4, 5}, c.flags);
        NormalManagingGP producer(geometry.get(), topology.get());
        const Written out(producer);
        for (std::uint32_t v = 0; v < 6; ++v) EXPECT_TRUE(near3(out.v3(U::normal, v), c.expected[v])) << v;
        EXPECT_TRUE(near3(out.v3(U::position, 4), {1, 1, 0}));
    }

    // Faces that cancel leave a zero normal; indices past the vertices are skipped.
    auto both_ways = make_topology({0, 1, 2, 0, 2, 1, 0, 1, 9}, {0, 0, 0, 1, 1, 1});
    NormalManagingGP producer(geometry.get(), both_ways.get());
    const Written out(producer);
    EXPECT_TRUE(near3(out.v3(U::normal, 0), {}));
}

// Vast but finite triangles (a sky dome, a stray exporter scale): their face
// normals pass the float range, yet the normal written stays a unit vector.
TEST(NormalManagingTest, FacesPastTheFloatRangeStillGiveUnitNormals) {
    const float big = 1e30f;
    const float most = std::numeric_limits<float>::max();
    struct Case {
        std::vector<float> positions;
        Vector3 expected;
    };
    const Case cases[] = {
        {{0, 0, 0, big, 0, 0, 0, big, 0}, {0, 0, 1}},
        {{0, 0, 0, big, big, 0, 0, big, big}, Vector3{1, -1, 1} * (1.0f / std::sqrt(3.0f))},
        {{-most, 0, 0, most, 0, 0, 0, most, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        auto geometry = make_geometry(3, {{element(F::float3, U::position), c.positions}});
        auto topology = make_topology({0, 1, 2}, {0, 0, 0});
        NormalManagingGP producer(geometry.get(), topology.get());
        const Written out(producer);
        for (std::uint32_t v = 0; v < 3; ++v)
            EXPECT_TRUE(near3(out.v3(U::normal, v), c.expected)) << c.positions[3] << " " << v;
    }
}

struct FaceFrame {
    const char* face;
    Vector3 tangent;
    Vector3 binormal;
    Vector3 normal;
};

// Three faces of the unit box, each a quad of its own four vertices with
// the texture's corners (0, 0), (1, 0), (1, 1), (0, 1); bit 0 of the flags
// toggles from face to face.
TEST(TextureSpaceTest, FramesOfABoxFollowEachFacesMapping) {
    const std::vector<float> corners = {
        0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1,  // top: u along +x, v along +y
        0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1,  // front: u along +x, v along +z
        1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0,  // side: u along +y, v along -z
    };
    std::vector<float> uv;
    for (int face = 0; face < 3; ++face) uv.insert(uv.end(), {0, 0, 1, 0, 1, 1, 0, 1});
    const std::vector<float> other(24, 7.0f);
    auto geometry = make_geometry(12, {{element(F::float3, U::position), corners},
                                       {element(F::float2, U::texcoord0), other},
                                       {element(F::float2, U::texcoord1), uv}});
    auto topology = make_topology({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 10, 9, 8, 11, 10},
                                  {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0});
    TextureSpaceGP producer(geometry.get(), topology.get());  // texcoord set 1 by default
    const Written out(producer);

    const FaceFrame table[] = {
        {"top", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"front", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"side", {0, 1, 0}, {0, 0, -1}, {1, 0, 0}},
    };
    for (std::uint32_t face = 0; face < 3; ++face) {
        for (std::uint32_t v = face * 4; v < face * 4 + 4; ++v) {
            SCOPED_TRACE(std::string(table[face].face) + " vertex " + std::to_string(v));
            EXPECT_TRUE(near3(out.v3(U::tangent, v), table[face].tangent));
            EXPECT_TRUE(near3(out.v3(U::binormal, v), table[face].binormal));
            EXPECT_TRUE(near3(out.v3(U::normal, v), table[face].normal));
            EXPECT_TRUE(near2(out.v2(U::texcoord0, v), {7, 7}));  // copied unchanged
        }
    }
}

TEST(TextureSpaceTest, BitOneSplitsFramesButNotTheNormal) {
    // Two quads side by side in the plane z = 0; the second's texture is
    // mirrored across the diagonal: its u runs along +y and its v along +x.
    auto geometry = make_geometry(
        8, {{element(F::float3, U::position),
             {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0}},
            {element(F::float2, U::texcoord0), {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0}}});
    auto topology = make_topology({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, {0, 0, 0, 0, 2, 2, 2, 2});
    TextureSpaceGP producer(geometry.get(), topology.get());
    producer.texcoord_set = 0;
    const Written out(producer);
    for (std::uint32_t v = 0; v < 8; ++v) {
        const bool turned = v >= 4;
        EXPECT_TRUE(near3(out.v3(U::tangent, v), turned ? Vector3{0, 1, 0} : Vector3{1, 0, 0})) << v;
        EXPECT_TRUE(near3(out.v3(U::binormal, v), turned ? Vector3{1, 0, 0} : Vector3{0, 1, 0})) << v;
        EXPECT_TRUE(near3(out.v3(U::normal, v), {0, 0, 1})) << v;
    }
}

// Vast but finite triangles, or uv steps near the float range: their edges,
// face normals and tangent sums passed the float range and the frames
// normalised to NaN; they stay unit vectors.
TEST(TextureSpaceTest, FacesPastTheFloatRangeStillGiveUnitFrames) {
    const float big = 1e30f;
    const float most = std::numeric_limits<float>::max();
    struct Case {
        std::vector<float> positions;
        std::vector<float> uv;
    };
    const Case cases[] = {
        {{0, 0, 0, big, 0, 0, 0, big, 0}, {0, 0, 1, 0, 0, 1}},
        {{-most, 0, 0, most, 0, 0, -most, most, 0}, {0, 0, 1, 0, 0, 1}},
        {{-most, 0, 0, most, 0, 0, -most, most, 0}, {-most, -most, most, -most, -most, most}},
    };
    for (const Case& c : cases) {
        auto geometry = make_geometry(3, {{element(F::float3, U::position), c.positions},
                                          {element(F::float2, U::texcoord0), c.uv}});
        auto topology = make_topology({0, 1, 2}, {0, 0, 0});
        TextureSpaceGP producer(geometry.get(), topology.get());
        producer.texcoord_set = 0;
        const Written out(producer);
        for (std::uint32_t v = 0; v < 3; ++v) {
            SCOPED_TRACE(testing::Message() << c.positions[3] << " " << c.uv[2] << " vertex " << v);
            EXPECT_TRUE(near3(out.v3(U::tangent, v), {1, 0, 0}));
            EXPECT_TRUE(near3(out.v3(U::binormal, v), {0, 1, 0}));
            EXPECT_TRUE(near3(out.v3(U::normal, v), {0, 0, 1}));
        }
    }
}

TEST(UvMappingTest, TrianglesAreTurnedWrappedScaledAndMoved) {
    struct Case {
        UVScaleOffsetBase::ChannelMapping mapping;
        Vector2 in[3];
        Vector2 out[3];
    };
    UVScaleOffsetBase::ChannelMapping turned;
    turned.rotation = 180;
    turned.uv_scale = {0.5f, 0.5f};
    turned.uv_offset = {0.25f, 0.25f};
    UVScaleOffsetBase::ChannelMapping wrap_u;
    wrap_u.keep_u = 0;
    UVScaleOffsetBase::ChannelMapping wrap_v;
    wrap_v.keep_v = 0;
    UVScaleOffsetBase::ChannelMapping quarter;
    quarter.rotation = 90;
    const Case cases[] = {
        {turned, {{0.2f, 0.4f}, {0, 0}, {1, 1}}, {{0.15f, 0.05f}, {0.25f, 0.25f}, {-0.25f, -0.25f}}},
        {wrap_u, {{1.2f, 0}, {1.7f, 0}, {1.5f, 0}}, {{0.2f, 0}, {0.7f, 0}, {0.5f, 0}}},
        {wrap_u, {{-0.5f, 0}, {0.5f, 0}, {0.2f, 0}}, {{0, 0}, {0.5f, 0}, {0.2f, 0}}},
        {wrap_v, {{0, 1.5f}, {0, 1.25f}, {0, 1.75f}}, {{0, -0.5f}, {0, -0.75f}, {0, -0.25f}}},
        {quarter, {{0.2f, 0.4f}, {1, 0}, {0, 1}}, {{-0.4f, 0.2f}, {0, 1}, {-1, 0}}},
    };
    for (const Case& c : cases) {
        Vector2 uv[3] = {c.in[0], c.in[1], c.in[2]};
        map_triangle_uvs(c.mapping, uv);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(near2(uv[i], c.out[i])) << &c - cases << " corner " << i;
    }
}

TEST(UvMappingTest, EachIndexRangeGetsItsOwnAtlasPlace) {
    auto geometry =
        make_geometry(6, {{element(F::float3, U::position), std::vector<float>(18, 0.0f)},
                          {element(F::float2, U::texcoord0), {0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1}}});
    auto topology = make_topology({0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0});
    NormalManagingGP producer(geometry.get(), topology.get());
    UVScaleOffsetBase::ChannelMapping left;
    left.uv_scale = {0.5f, 1};
    UVScaleOffsetBase::ChannelMapping right = left;
    right.uv_offset = {0.5f, 0};
    UVScaleOffsetBase::ChannelMapping glow = right;  // a stream the geometry lacks, read from texcoord0
    glow.target_usage = U::texcoord2;
    producer.range_mappings = {{0, 2, {left}}, {3, 5, {right, glow}}};

    const Written out(producer);
    EXPECT_EQ(out.layout.back(), element(F::float2, U::texcoord2));
    const Vector2 expected[6] = {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0.5f, 0}, {1, 0}, {1, 1}};
    for (std::uint32_t v = 0; v < 6; ++v) EXPECT_TRUE(near2(out.v2(U::texcoord0, v), expected[v])) << v;
    for (std::uint32_t v = 3; v < 6; ++v) EXPECT_TRUE(near2(out.v2(U::texcoord2, v), expected[v])) << v;

    producer.range_mappings.clear();  // without mappings the coordinates pass unchanged
    const Written plain(producer);
    EXPECT_TRUE(near2(plain.v2(U::texcoord0, 4), {1, 0}));
}

using NormalProducerLoadTest = test::ModelTest;

TEST_F(NormalProducerLoadTest, LoadedProducersUploadAndFreeTheirGeometry) {
    using test::archive_of;
    using test::archive_record;
    const std::string geometry =
        test::geometry_record({{3, 1}, {2, 7}}, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1});
    const std::string topology = test::topology_record(3, {0, 1, 2}, {0, 0, 0});
    const std::string frames = test::RecordBytes()
                                   .u32(TextureSpaceGP::format_word_1)
                                   .u32(TextureSpaceGP::format_word_2)
                                   .u32(1)
                                   .u32(2)
                                   .u8(0);
    ObjectDatabase db;
    load(db, archive_of({archive_record(Geometry::class_id, 1, geometry),
                         archive_record(Topology::class_id, 2, topology),
                         archive_record(NormalManagingGP::class_id, 3, test::RecordBytes().u32(1).u32(2)),
                         archive_record(TextureSpaceGP::class_id, 4, frames)}));
    auto* mesh = test::first_of<Geometry>(db);
    auto* normals = test::first_of<NormalManagingGP>(db);
    auto* space = test::first_of<TextureSpaceGP>(db);
    ASSERT_NE(normals, nullptr);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(normals->geometry(), mesh);
    EXPECT_EQ(space->topology(), test::first_of<Topology>(db));
    EXPECT_EQ(space->texcoord_set, 0);
    EXPECT_EQ(mesh->pending_uploads, 2);
    EXPECT_TRUE(space->is_kind_of(UVScaleOffsetBase::class_id));
    EXPECT_EQ(save(db),
              archive_of({archive_record(Geometry::class_id, 1, geometry),
                          archive_record(Topology::class_id, 2, topology),
                          archive_record(NormalManagingGP::class_id, 3, test::RecordBytes().u32(1).u32(2)),
                          archive_record(TextureSpaceGP::class_id, 4, frames)}));

    device.acquire_geometry_producer(normals);
    EXPECT_NE(mesh->vertex_block(), nullptr);  // the frames still need it
    device.acquire_geometry_producer(space);
    EXPECT_EQ(mesh->vertex_block(), nullptr);
    const wd3d::VertexCopy* copy = device.vertex_copy(normals);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->bytes.size(), 3u * 32u);
    float normal[3];
    std::memcpy(normal, copy->bytes.data() + 12, sizeof normal);
    EXPECT_TRUE(near3({normal[0], normal[1], normal[2]}, {0, 0, 1}));
}

TEST_F(NormalProducerLoadTest, ProducersOfOneGeometryMakeNoMoreThanTheFileAllows) {
    using test::archive_of;
    using test::archive_record;
    // A thousand positions, and producers that each derive 24 bytes a vertex from them.
    const std::string geometry = test::geometry_record({{3, 1}}, 1000, std::vector<float>(3000, 0.0f));
    const auto file_with = [&geometry](int producers) {
        std::vector<std::string> records = {archive_record(Geometry::class_id, 1, geometry)};
        for (int i = 0; i < producers; ++i) {
            records.push_back(archive_record(NormalManagingGP::class_id, static_cast<std::uint32_t>(2 + i),
                                             test::RecordBytes().u32(1).u32(0)));
        }
        return archive_of(records);
    };
    ObjectDatabase db;
    load(db, file_with(10));
    EXPECT_EQ(db.size(), 11u);

    ObjectDatabase refused;
    const std::string error = script::test::error_text([&] { load(refused, file_with(100), "many.torvan"); });
    EXPECT_EQ(error.substr(0, error.find(" bytes")),
              "[NormalManagingGP] many.torvan: the file makes more than " +
                  std::to_string(ReferenceMap::expansion_allowance +
                                 ReferenceMap::expansion_per_byte * file_with(100).size()));
    EXPECT_EQ(refused.size(), 0u);
}

}  // namespace
}  // namespace kvr
