#include "platform/effect_physics/cooked_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "physics/effects/memory_streams.h"

namespace kvr::platform {
namespace {

MemoryWriteBuffer cooked_square() {
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::uint32_t triangles[] = {0, 1, 2, 0, 2, 3};
    effect_kit::TriangleMeshDesc desc;
    desc.vertex_count = 4;
    desc.triangle_count = 2;
    desc.points = points;
    desc.triangles = triangles;
    desc.flags = 4;
    MemoryWriteBuffer out;
    EXPECT_TRUE(cooked::write_triangles(desc, out));
    return out;
}

TEST(CookedFormat, ATriangleMeshReadsBackAsCooked) {
    const MemoryWriteBuffer out = cooked_square();
    MemoryReadBuffer in(out.data(), out.size);
    cooked::TriangleData data;
    ASSERT_TRUE(cooked::read_triangles(in, data));
    EXPECT_EQ(data.flags, 4u);
    EXPECT_EQ(data.points.size(), 12u);
    EXPECT_EQ(data.indices, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(CookedFormat, DamagedStreamsAreRefused) {
    const MemoryWriteBuffer out = cooked_square();
    struct Case {
        const char* what;
        std::size_t offset;  // where the damage goes; past the end: truncated
        std::uint32_t value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t nan_bits;
    std::memcpy(&nan_bits, &nan, 4);
    const Case cases[] = {
        {"tag", 0, 0x12345678},
        {"vertex count past the limit", 8, cooked::max_vertices + 1},
        {"index past the vertices", 16 + 48 + 4, 4},
        {"a coordinate that is not finite", 16, nan_bits},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(out.data(), out.data() + out.size);
        std::memcpy(&bytes[c.offset], &c.value, 4);
        MemoryReadBuffer in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        cooked::TriangleData data;
        EXPECT_FALSE(cooked::read_triangles(in, data)) << c.what;
    }
    // Cut short: the missing indices read as zeros, the mesh stays in range.
    MemoryReadBuffer in(out.data(), out.size - 8);
    cooked::TriangleData data;
    EXPECT_TRUE(cooked::read_triangles(in, data));
    EXPECT_TRUE(in.overrun);
}

TEST(CookedFormat, AConvexKeepsItsHullsVerticesAndPolygons) {
    std::vector<float> points;
    for (int i = 0; i < 8; ++i) points.insert(points.end(), {i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f});
    points.insert(points.end(), {0, 0, 0, 0.5f, 0.5f, 0.5f});  // inside
    effect_kit::ConvexMeshDesc desc;
    desc.vertex_count = 10;
    desc.points = points.data();
    MemoryWriteBuffer out;
    ASSERT_TRUE(cooked::write_convex(desc, out));
    MemoryReadBuffer in(out.data(), out.size);
    cooked::ConvexData data;
    ASSERT_TRUE(cooked::read_convex(in, data));
    EXPECT_EQ(data.points.size(), 24u);
    EXPECT_EQ(data.polygons, 6u);

    const float flat[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    desc.vertex_count = 4;
    desc.points = flat;
    MemoryWriteBuffer none;
    EXPECT_FALSE(cooked::write_convex(desc, none)) << "no volume";
}

// What the cooking refuses is what its readers would refuse: a cook that
// answers true always gives a mesh.
TEST(CookedFormat, TheCookingWritesOnlyWhatItsReadersTake) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::uint32_t triangles[] = {0, 1, 2};
    struct Case {
        const char* what;
        std::vector<float> points;
        std::uint32_t last_index;
    };
    const Case cases[] = {
        {"a coordinate that is not finite", {0, 0, 0, 1, 0, 0, 0, nan, 0}, 2},
        {"an infinite coordinate", {0, 0, 0, 1, 0, 0, 0, 1, std::numeric_limits<float>::infinity()}, 2},
        {"an index past the vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 3},
    };
    for (const Case& c : cases) {
        std::uint32_t indices[] = {triangles[0], triangles[1], c.last_index};
        effect_kit::TriangleMeshDesc desc;
        desc.vertex_count = 3;
        desc.triangle_count = 1;
        desc.points = c.points.data();
        desc.triangles = indices;
        MemoryWriteBuffer out;
        EXPECT_FALSE(cooked::write_triangles(desc, out)) << c.what;
    }
    // Fluid triangles: as many as the reader takes, and one more.
    const std::uint32_t most = cooked::max_vertices / 3;
    std::vector<Vector3> corners(3 * (std::size_t{most} + 1));
    const float parameters[3] = {50.0f, 1.2f, 3.6f};
    for (const std::uint32_t count : {most, most + 1}) {
        MemoryWriteBuffer out;
        const bool cooked_ok = cooked::write_fluid(parameters, 256, corners.data(), count, out);
        MemoryReadBuffer in(out.data(), out.size);
        cooked::FluidData data;
        EXPECT_EQ(cooked_ok, cooked_ok && cooked::read_fluid(in, data)) << count << " triangles";
        EXPECT_EQ(cooked_ok, count == most) << count << " triangles";
    }
}

}  // namespace
}  // namespace kvr::platform
