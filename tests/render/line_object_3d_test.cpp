#include "render/line_object_3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/render_test_support.h"

namespace kvr {
namespace {

constexpr std::uint32_t red = 0xFFFF0000u;

float distance(const Vector3& a, const Vector3& b) { return (a - b).length(); }

std::vector<LineVertex> all_vertices(const LineObject3D& lines) {
    std::vector<LineVertex> vertices;
    for (std::int32_t b = 0; b < lines.batch_count(); ++b)
        vertices.insert(vertices.end(), lines.batch(b).begin(), lines.batch(b).end());
    return vertices;
}

TEST(LineObject3D, VertexCountsPerShape) {
    const Vector3 origin;
    const Vector3 up(0, 0, 1);
    struct Case {
        const char* shape;
        std::function<void(LineObject3D&)> add;
        std::int64_t vertices;
    };
    const Case cases[] = {
        {"line", [&](LineObject3D& l) { l.add_line(origin, up, red); }, 2},
        {"circle of 32", [&](LineObject3D& l) { l.add_circle(origin, 1, 32, red, up); }, 64},
        {"circle of 0", [&](LineObject3D& l) { l.add_circle(origin, 1, 0, red, up); }, 0},
        // 3 great circles of 20, then 6 rings of round(20 * sqrt(3) / 2) = 17.
        {"sphere 20 x 2", [&](LineObject3D& l) { l.add_sphere(origin, 2, red, 20, 2); }, 2 * (60 + 6 * 17)},
        {"sphere 20 x 1", [&](LineObject3D& l) { l.add_sphere(origin, 2, red, 20, 1); }, 2 * 60},
        {"sphere 20 x 0", [&](LineObject3D& l) { l.add_sphere(origin, 2, red, 20, 0); }, 0},
        // Rings at 1/3 and 2/3: round(8 * 0.943) = 8 and round(8 * 0.745) = 6.
        {"sphere 8 x 3", [&](LineObject3D& l) { l.add_sphere(origin, 3, red, 8, 3); }, 2 * (24 + 6 * 8 + 6 * 6)},
        {"sphere of radius 0", [&](LineObject3D& l) { l.add_sphere(origin, 0, red, 20, 2); }, 0},
        // Rim 20, two half circles of 10, one ring of 17.
        {"hemisphere 20 x 2", [&](LineObject3D& l) { l.add_hemisphere(origin, 1, up, red, 20, 2); }, 2 * 57},
        {"hemisphere 20 x 0", [&](LineObject3D& l) { l.add_hemisphere(origin, 1, up, red, 20, 0); }, 0},
        // The application's cylinder and cone.
        {"cylinder 20, 4, 10", [&](LineObject3D& l) { l.add_cylinder(origin, up, 1, red, 20, 4, 10); }, 2 * 90},
        {"cylinder 20, 1, 0", [&](LineObject3D& l) { l.add_cylinder(origin, up, 1, red, 20, 1, 0); }, 2 * 20},
        {"cone 20, 10", [&](LineObject3D& l) { l.add_cone(up, origin, 1, red, 20, 10); }, 2 * 30},
        {"plane of 4", [&](LineObject3D& l) { l.add_plane(origin, up, 5, red, 4); }, 2 * (2 * 5 + 1)},
        {"plane of 0", [&](LineObject3D& l) { l.add_plane(origin, up, 5, red, 0); }, 0},
    };
    for (const Case& c : cases) {
        LineObject3D lines;
        c.add(lines);
        EXPECT_EQ(lines.vertex_count(), c.vertices) << c.shape;
    }
}

TEST(LineObject3D, ShapesLieWhereTheySay) {
    const Vector3 centre(10, -4, 2);
    LineObject3D circle;
    circle.add_circle(centre, 3, 12, red, Vector3(1, 1, 0));
    for (const LineVertex& v : all_vertices(circle)) {
        EXPECT_NEAR(distance(v.position, centre), 3.0f, 1e-4f);
        EXPECT_NEAR(Vector3::dot(v.position - centre, Vector3(1, 1, 0).normalized()), 0.0f, 1e-4f);
        EXPECT_EQ(v.color, red);
    }
    // A closed circle ends where it starts.
    const std::vector<LineVertex> ring = all_vertices(circle);
    EXPECT_EQ(ring.front().position, ring.back().position);

    LineObject3D sphere;  // every ring circle lies on the sphere
    sphere.add_sphere(centre, 2, red, 16, 4);
    for (const LineVertex& v : all_vertices(sphere)) EXPECT_NEAR(distance(v.position, centre), 2.0f, 1e-4f);

    LineObject3D half;  // nothing below the rim
    half.add_hemisphere(centre, 2, Vector3(0, 0, -1), red, 16, 3);
    for (const LineVertex& v : all_vertices(half)) {
        EXPECT_NEAR(distance(v.position, centre), 2.0f, 1e-4f);
        EXPECT_LE(v.position.z, centre.z + 1e-4f);
    }

    LineObject3D cylinder;  // circles at both ends, side lines along the axis
    const Vector3 a(0, 0, 0), b(0, 0, 6);
    cylinder.add_cylinder(a, b, 1, red, 8, 2, 4);
    const std::vector<LineVertex> tube = all_vertices(cylinder);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(tube[i].position.z, 0.0f, 1e-5f);
    for (std::size_t i = 16; i < 32; ++i) EXPECT_NEAR(tube[i].position.z, 6.0f, 1e-5f);
    for (std::size_t i = 32; i < tube.size(); i += 2) {
        EXPECT_NEAR(tube[i + 1].position.z - tube[i].position.z, 6.0f, 1e-5f);
        EXPECT_NEAR(tube[i + 1].position.x, tube[i].position.x, 1e-5f);
    }

    LineObject3D cone;  // side lines run from the apex
    cone.add_cone(Vector3(0, 0, 5), Vector3(), 2, red, 8, 4);
    const std::vector<LineVertex> spikes = all_vertices(cone);
    for (std::size_t i = 16; i < spikes.size(); i += 2) {
        EXPECT_EQ(spikes[i].position, Vector3(0, 0, 5));
        EXPECT_NEAR(spikes[i + 1].position.z, 0.0f, 1e-5f);
        EXPECT_NEAR(distance(spikes[i + 1].position, Vector3()), 2.0f, 1e-5f);
    }

    LineObject3D plane;  // a square of side 2 x 5 and the normal of length 5
    plane.add_plane(centre, Vector3(0, 0, 1), 5, red, 2);
    const std::vector<LineVertex> grid = all_vertices(plane);
    for (std::size_t i = 0; i + 2 < grid.size(); ++i) {
        EXPECT_NEAR(grid[i].position.z, centre.z, 1e-5f);
        EXPECT_LE(std::fabs(grid[i].position.x - centre.x), 5.0f + 1e-4f);
        EXPECT_LE(std::fabs(grid[i].position.y - centre.y), 5.0f + 1e-4f);
    }
    EXPECT_EQ(grid[grid.size() - 2].position, centre);
    EXPECT_EQ(grid.back().position, centre + Vector3(0, 0, 5));
}

TEST(LineObject3D, BatchesFlushAbove30000Vertices) {
    LineObject3D lines;
    const Vector3 p;
    for (int i = 0; i < 15000; ++i) lines.add_line(p, p, red);
    EXPECT_EQ(lines.batch_count(), 1);  // 30000 vertices: not above
    lines.add_line(p, p, red);
    EXPECT_EQ(lines.batch_count(), 1);
    EXPECT_EQ(lines.batch(0).size(), 30002u);  // now above: flushed
    lines.add_line(p, p, red);
    ASSERT_EQ(lines.batch_count(), 2);
    EXPECT_EQ(lines.batch(1).size(), 2u);
    EXPECT_EQ(lines.vertex_count(), 30004);
}

TEST(LineObject3D, NoLineOnceTheVertexBytesAreFull) {
    LineObject3D lines;
    const Vector3 p(1, 2, 3);
    // 32,000,000 bytes of 16-byte vertices are 2,000,000 vertices.
    constexpr std::int64_t full = LineObject3D::max_vertex_bytes / LineObject3D::vertex_bytes;
    for (std::int64_t i = 0; i < full / 2 - 1; ++i) lines.add_line(p, p, red);
    EXPECT_TRUE(lines.add_line(p, p, red));
    EXPECT_EQ(lines.vertex_count(), full);
    EXPECT_FALSE(lines.add_line(p, p, red));
    lines.add_sphere(p, 1, red, 20, 2);
    lines.add_circle(p, 1, 1 << 30, red, Vector3(0, 0, 1));  // stops at once, however many segments
    EXPECT_EQ(lines.vertex_count(), full);
    lines.clear();
    EXPECT_EQ(lines.vertex_count(), 0);
    EXPECT_EQ(lines.batch_count(), 0);
    EXPECT_TRUE(lines.add_line(p, p, red));
}

TEST(LineObject3D, DroppedWhileNotAccepting) {
    LineObject3D lines;
    lines.add_line(Vector3(), Vector3(1, 0, 0), red);
    lines.accepts_lines = false;
    EXPECT_FALSE(lines.add_line(Vector3(), Vector3(0, 1, 0), red));
    lines.add_sphere(Vector3(), 1, red, 20, 2);
    EXPECT_EQ(lines.vertex_count(), 2);  // what it held stays
    lines.accepts_lines = true;
    lines.add_circle(Vector3(), 1, 4, red, Vector3(0, 0, 1));
    EXPECT_EQ(lines.vertex_count(), 10);
}

TEST(LineObject3D, RendersOneLineListAtomPerBatch) {
    LineObject3D lines;
    test::RecordingDevice device;
    lines.render(device);
    EXPECT_TRUE(device.atoms.empty());

    for (int i = 0; i < 15002; ++i) lines.add_line(Vector3(static_cast<float>(i), 0, 0), Vector3(), red);
    lines.render(device);
    ASSERT_EQ(device.atoms.size(), 2u);
    const RenderTemplate* gouraud = RenderMethodLibrary::instance().find(script::idstring("GOURAUD"));
    EXPECT_EQ(device.atoms[0]->primitive_count, 15001);
    EXPECT_EQ(device.atoms[1]->primitive_count, 1);
    for (const RenderAtom* atom : device.atoms) {
        EXPECT_EQ(atom->primitive_kind, primitive_line_list);
        EXPECT_EQ(atom->render_layer, 1);
        EXPECT_EQ(atom->render_template, gouraud);
        ASSERT_EQ(atom->geometry.size(), 1u);
    }
    // The batch's producer writes what the batch holds.
    GeometryProducer& producer = *device.atoms[1]->geometry[0];
    VertexLayout layout;
    std::int32_t count = 0;
    producer.vertex_layout(layout, count);
    EXPECT_EQ(producer.storage_kind(), 1);
    EXPECT_EQ(layout, (VertexLayout{{3, 1}, {5, 5}}));
    ASSERT_EQ(count, 2);
    LineVertex written[2];
    producer.write_vertices(written, 0, 2);
    EXPECT_EQ(written[0].position, Vector3(15001, 0, 0));
    EXPECT_EQ(written[1].color, red);

    lines.clear();
    device.atoms.clear();
    lines.render(device);
    EXPECT_TRUE(device.atoms.empty());
}

}  // namespace
}  // namespace kvr
