#include "physics/mass_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvr {
namespace {

using rigid_body::Transform;
using rigid_body::Vector4;

float component(const Vector4& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

void expect_near(float actual, float expected, const char* what) {
    EXPECT_NEAR(actual, expected, 1e-4f * std::max(1.0f, std::abs(expected))) << what;
}

// The tensor against expected rows.
void expect_inertia(const MassProperties& p, const float (&rows)[3][3]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) expect_near(component(p.inertia[r], c), rows[r][c], "inertia");
    }
}

void expect_diagonal(const MassProperties& p, float xx, float yy, float zz) {
    const float rows[3][3] = {{xx, 0, 0}, {0, yy, 0}, {0, 0, zz}};
    expect_inertia(p, rows);
}

void expect_centre(const MassProperties& p, float x, float y, float z) {
    expect_near(p.center.x, x, "centre x");
    expect_near(p.center.y, y, "centre y");
    expect_near(p.center.z, z, "centre z");
}

class MassPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override { rigid_body::start(); }
    void TearDown() override { rigid_body::stop(); }
};

TEST_F(MassPropertiesTest, SphereAndBox) {
    MassProperties p;
    ASSERT_EQ(MassProperties::of_sphere(1.0f, 1.0f, p), MassResult::success);
    expect_near(p.volume, 4.1887903f, "volume");
    expect_diagonal(p, 0.4f, 0.4f, 0.4f);
    ASSERT_EQ(MassProperties::of_box({1.0f, 2.0f, 3.0f, 0.0f}, 3.0f, p), MassResult::success);
    expect_near(p.volume, 48.0f, "volume");
    expect_near(p.mass, 3.0f, "mass");
    expect_diagonal(p, 13.0f, 10.0f, 5.0f);

    MassProperties untouched;
    untouched.mass = 42.0f;
    EXPECT_EQ(MassProperties::of_sphere(0.0f, 1.0f, untouched), MassResult::failure);
    EXPECT_EQ(MassProperties::of_sphere(1.0f, -1.0f, untouched), MassResult::failure);
    EXPECT_EQ(MassProperties::of_box({1, 1, 1, 0}, 0.0f, untouched), MassResult::failure);
    EXPECT_EQ(untouched.mass, 42.0f);
}

TEST_F(MassPropertiesTest, CapsuleAgainstClosedForm) {
    // Radius 0.5, cylinder length 2, lying along x about (1, 0, 0).
    const float r = 0.5f, h = 2.0f, m = 10.0f;
    MassProperties p;
    ASSERT_EQ(MassProperties::of_capsule({0.0f, 0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f, 0.0f}, r, m, p),
              MassResult::success);
    const float pi = 3.14159265f;
    const float vc = pi * r * r * h, vs = 4.0f / 3.0f * pi * r * r * r;
    const float mc = m * vc / (vc + vs), ms = m * vs / (vc + vs);
    const float axial = mc * r * r / 2.0f + ms * 2.0f * r * r / 5.0f;
    const float across =
        mc * (h * h / 12.0f + r * r / 4.0f) + ms * (2.0f * r * r / 5.0f + h * h / 4.0f + 3.0f * h * r / 8.0f);
    expect_near(p.volume, vc + vs, "volume");
    expect_centre(p, 1.0f, 0.0f, 0.0f);
    expect_diagonal(p, axial, across, across);

    // Without length it is a sphere.
    ASSERT_EQ(MassProperties::of_capsule({1, 1, 1, 0}, {1, 1, 1, 0}, 2.0f, 3.0f, p), MassResult::success);
    MassProperties sphere;
    MassProperties::of_sphere(2.0f, 3.0f, sphere);
    expect_near(p.volume, sphere.volume, "volume");
    expect_centre(p, 1.0f, 1.0f, 1.0f);
    expect_diagonal(p, 0.4f * 3.0f * 4.0f, 0.4f * 3.0f * 4.0f, 0.4f * 3.0f * 4.0f);
}

TEST_F(MassPropertiesTest, ConvexHullAndPolyhedron) {
    std::vector<float> cube;
    for (int i = 0; i < 8; ++i) {
        cube.insert(cube.end(), {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
        cube.push_back(99.0f);  // a fourth float the stride skips
    }
    MassProperties p;
    ASSERT_EQ(MassProperties::of_convex_vertices(cube.data(), 16, 8, 6.0f, p), MassResult::success);
    expect_near(p.volume, 1.0f, "volume");
    expect_near(p.mass, 6.0f, "mass");
    expect_centre(p, 0.0f, 0.0f, 0.0f);
    expect_diagonal(p, 1.0f, 1.0f, 1.0f);

    // A tetrahedron off the origin: the corner (0,0,0),(a,0,0),(0,a,0),(0,0,a)
    // shifted by (1,2,3). About its centre each coordinate varies by 3a^2/80
    // and two coordinates co-vary by -a^2/80: diagonal 6ma^2/80, products
    // +ma^2/80.
    const float a = 2.0f, m = 4.0f;
    PolyhedronGeometry tetra;
    tetra.vertices = {{1, 2, 3, 0}, {1 + a, 2, 3, 0}, {1, 2 + a, 3, 0}, {1, 2, 3 + a, 0}};
    tetra.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    ASSERT_EQ(MassProperties::of_polyhedron(tetra, m, p), MassResult::success);
    expect_near(p.volume, a * a * a / 6.0f, "volume");
    expect_centre(p, 1.0f + a / 4.0f, 2.0f + a / 4.0f, 3.0f + a / 4.0f);
    const float d = 6.0f * m * a * a / 80.0f, o = m * a * a / 80.0f;
    const float rows[3][3] = {{d, o, o}, {o, d, o}, {o, o, d}};
    expect_inertia(p, rows);

    const float flat[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    EXPECT_EQ(MassProperties::of_convex_vertices(flat, 12, 4, 1.0f, p), MassResult::failure);
    PolyhedronGeometry open;
    open.vertices = tetra.vertices;
    open.triangles = {{0, 2, 1}, {0, 2, 1}};
    EXPECT_EQ(MassProperties::of_polyhedron(open, 1.0f, p), MassResult::failure) << "no volume";
}

TEST_F(MassPropertiesTest, Triangles) {
    // A right-angled plate with legs 1 along x and y.
    MassProperties p;
    ASSERT_EQ(MassProperties::of_triangle({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 36.0f, 0.0f, p),
              MassResult::success);
    expect_near(p.volume, 0.0f, "volume");
    expect_centre(p, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f);
    const float plate[3][3] = {{2.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 4.0f}};
    expect_inertia(p, plate);

    // Thick: a prism, the same as the hull of its six corners.
    ASSERT_EQ(MassProperties::of_triangle({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 2.0f, 0.5f, p),
              MassResult::success);
    expect_near(p.volume, 0.25f, "volume");
    const float corners[] = {0, 0, 0.25f, 1, 0, 0.25f, 0, 1, 0.25f, 0, 0, -0.25f, 1, 0, -0.25f, 0, 1, -0.25f};
    MassProperties hull;
    ASSERT_EQ(MassProperties::of_convex_vertices(corners, 12, 6, 2.0f, hull), MassResult::success);
    expect_centre(p, hull.center.x, hull.center.y, hull.center.z);
    float rows[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rows[r][c] = component(hull.inertia[r], c);
    }
    expect_inertia(p, rows);

    ASSERT_EQ(MassProperties::of_triangle({1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, 1.0f, 0.5f, p),
              MassResult::success);
    expect_centre(p, 2.0f, 2.0f, 2.0f);
    expect_diagonal(p, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(MassProperties::of_triangle({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 1.0f, -0.1f, p),
              MassResult::failure);
}

TEST_F(MassPropertiesTest, CombineAndShift) {
    MassProperties sphere;
    MassProperties::of_sphere(0.5f, 2.0f, sphere);
    Transform left;
    left.translation = {-1, 0, 0, 0};
    Transform right;
    right.translation = {1, 0, 0, 0};
    MassProperties p;
    ASSERT_EQ(MassProperties::combine({{sphere, left}, {sphere, right}}, p), MassResult::success);
    expect_centre(p, 0.0f, 0.0f, 0.0f);
    const float own = 0.4f * 2.0f * 0.25f;
    expect_diagonal(p, 2 * own, 2 * own + 2 * 2.0f, 2 * own + 2 * 2.0f);
    MassProperties massless;
    EXPECT_EQ(MassProperties::combine({{massless, left}}, p), MassResult::failure);

    Vector4 inertia[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    MassProperties::shift_inertia_from_centre({1, 2, 0, 0}, 2.0f, inertia);
    MassProperties shifted;
    for (int r = 0; r < 3; ++r) shifted.inertia[r] = inertia[r];
    const float moved[3][3] = {{9, -4, 0}, {-4, 3, 0}, {0, 0, 11}};
    expect_inertia(shifted, moved);
    MassProperties::shift_inertia_to_centre({1, 2, 0, 0}, 2.0f, shifted.inertia);
    expect_diagonal(shifted, 1, 1, 1);
}

TEST_F(MassPropertiesTest, ShapesAndContainers) {
    // A box placed by a transform: turned a quarter about z and moved.
    rigid_body::BoxShape* box = rigid_body::BoxShape::create({1.0f, 2.0f, 3.0f, 0.0f});
    Transform place;
    place.rotation.column[0] = {0, 1, 0, 0};
    place.rotation.column[1] = {-1, 0, 0, 0};
    place.translation = {0.5f, 0, 0, 0};
    rigid_body::TransformShape* placed = rigid_body::TransformShape::create(box, place);
    MassProperties p;
    MassProperties::of_shape(*placed, 3.0f, p);
    expect_near(p.volume, 48.0f, "volume");
    expect_near(p.mass, 3.0f, "mass");
    expect_centre(p, 0.5f, 0.0f, 0.0f);
    expect_diagonal(p, 10.0f, 13.0f, 5.0f);

    // Two spheres by a list of transforms, and by a multi-sphere.
    rigid_body::SphereShape* ball = rigid_body::SphereShape::create(0.5f);
    Transform left;
    left.translation = {-1, 0, 0, 0};
    Transform right;
    right.translation = {1, 0, 0, 0};
    rigid_body::TransformShape* a = rigid_body::TransformShape::create(ball, left);
    rigid_body::TransformShape* b = rigid_body::TransformShape::create(ball, right);
    rigid_body::ListShape* pair = rigid_body::ListShape::create({a, b});
    rigid_body::MultiSphereShape* multi =
        rigid_body::MultiSphereShape::create({{{-1, 0, 0, 0}, 0.5f}, {{1, 0, 0, 0}, 0.5f}});
    for (const rigid_body::Shape* shape :
         {static_cast<rigid_body::Shape*>(pair), static_cast<rigid_body::Shape*>(multi)}) {
        MassProperties::of_shape(*shape, 4.0f, p);
        expect_centre(p, 0.0f, 0.0f, 0.0f);
        expect_near(p.volume, 2 * 0.5235988f, "volume");
        const float own = 0.4f * 4.0f * 0.25f;
        expect_diagonal(p, own, own + 4.0f, own + 4.0f);
    }

    // A capsule shape, a hull shape and a lone triangle go through their leaves.
    rigid_body::CapsuleShape* capsule = rigid_body::CapsuleShape::create({0, 0, -1, 0}, {0, 0, 1, 0}, 0.5f);
    MassProperties::of_shape(*capsule, 1.0f, p);
    expect_near(p.volume, 3.14159265f * 0.25f * 2.0f + 0.5235988f, "capsule volume");

    // Planes and flat meshes have no volume: the output stays.
    rigid_body::PlaneShape* plane = rigid_body::PlaneShape::create({0, 0, 1, 0}, 0.0f);
    rigid_body::TriangleMeshShape* flat = rigid_body::TriangleMeshShape::create(
        {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, {0, 1, 2}, {1, 1, 1, 0}, 0.0f);
    MassProperties untouched;
    untouched.mass = 7.0f;
    MassProperties::of_shape(*plane, 1.0f, untouched);
    MassProperties::of_shape(*flat, 1.0f, untouched);
    EXPECT_EQ(untouched.mass, 7.0f);

    // A thick mesh adds its triangles as prisms.
    rigid_body::TriangleMeshShape* thick = rigid_body::TriangleMeshShape::create(
        {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, {0, 1, 2}, {2, 2, 1, 0}, 0.5f);
    MassProperties::of_shape(*thick, 1.0f, p);
    expect_near(p.volume, 0.5f * 2.0f * 2.0f * 0.5f, "scaled thick mesh volume");

    // Placements compose outer first: the quarter turn carries the inner
    // shift from x onto y, and a multi-sphere's centres turn with it.
    Transform turn;
    turn.rotation.column[0] = {0, 1, 0, 0};
    turn.rotation.column[1] = {-1, 0, 0, 0};
    turn.translation = {0, 0, 5, 0};
    rigid_body::TransformShape* shifted = rigid_body::TransformShape::create(box, right);
    rigid_body::TransformShape* nested = rigid_body::TransformShape::create(shifted, turn);
    MassProperties::of_shape(*nested, 3.0f, p);
    expect_centre(p, 0.0f, 1.0f, 5.0f);
    expect_diagonal(p, 10.0f, 13.0f, 5.0f);
    rigid_body::TransformShape* turned_pair = rigid_body::TransformShape::create(multi, turn);
    MassProperties::of_shape(*turned_pair, 4.0f, p);
    expect_centre(p, 0.0f, 0.0f, 5.0f);
    const float own = 0.4f * 4.0f * 0.25f;
    expect_diagonal(p, own + 4.0f, own, own + 4.0f);

    for (rigid_body::ReferencedObject* object : std::initializer_list<rigid_body::ReferencedObject*>{
             box, placed, ball, a, b, pair, multi, capsule, plane, flat, thick, shifted, nested, turned_pair})
        object->remove_reference();
}

}  // namespace
}  // namespace kvr
