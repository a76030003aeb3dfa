#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kit_test_support.h"
#include "platform/rigid_body/kit_mopp.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr::rigid_body {
namespace {

// A flat floor at z = 0 of squares 50 units wide (two triangles each) in
// the engine's units, scaled to the kit's metres as the shape builders do:
// 8 m by 4 m, its first corner at the origin.
MoppTreeShape* floor_tree() {
    constexpr int across = 16;
    constexpr int deep = 8;
    std::vector<Vector4> vertices;
    std::vector<std::int32_t> triangles;
    for (int y = 0; y <= deep; ++y) {
        for (int x = 0; x <= across; ++x)
            vertices.push_back({50.0f * static_cast<float>(x), 50.0f * static_cast<float>(y), 0, 0});
    }
    for (int y = 0; y < deep; ++y) {
        for (int x = 0; x < across; ++x) {
            const std::int32_t a = y * (across + 1) + x;
            const std::int32_t b = a + across + 1;
            triangles.insert(triangles.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
    TriangleMeshShape* mesh = TriangleMeshShape::create(vertices, triangles, {0.01f, 0.01f, 0.01f, 0}, 0.0f);
    MoppCode* code = MoppCode::build(*mesh);
    MoppTreeShape* tree = MoppTreeShape::create(mesh, code);
    release(code);
    release(mesh);
    return tree;
}

using KitWelder = StartedKit;

// How a body slid across the floor: the most its height rose above and
// sank below where it started, its fastest upward speed, and how far it
// went along x.
struct Slide {
    float rise = 0.0f;
    float sink = 0.0f;
    float upward = 0.0f;
    float travelled = 0.0f;
};

// A body of the shape rests on the ground (placed at `ground_at`), then is
// sent at 5 m/s across the floor's squares, slantwise, without friction.
Slide slide(Shape& ground_shape, const Vector4& ground_at, Shape& shape, float half) {
    World* world = World::create({});
    RigidBodyInfo ground_info;
    ground_info.shape = &ground_shape;
    ground_info.position = ground_at;
    ground_info.motion_type = MotionType::fixed;
    ground_info.friction = 0.0f;
    RigidBody* ground = RigidBody::create(ground_info);
    world->add_body(ground);
    RigidBodyInfo info;
    info.shape = &shape;
    info.position = {0.6f, 1.7f, half, 0};
    info.mass = 1.0f;
    const float i = 2.0f / 3.0f * half * half;
    for (int k = 0; k < 3; ++k) info.inertia[k] = {k == 0 ? i : 0, k == 1 ? i : 0, k == 2 ? i : 0, 0};
    info.friction = 0.0f;
    RigidBody* body = RigidBody::create(info);
    world->add_body(body);
    for (int frame = 0; frame < 30; ++frame) world->step(1.0f / 60.0f);
    body->set_linear_velocity({5.0f, 1.5f, 0, 0});
    const Vector4 start_at = body->position();
    Slide out;
    for (int frame = 0; frame < 60; ++frame) {
        world->step(1.0f / 60.0f);
        out.rise = std::max(out.rise, body->position().z - start_at.z);
        out.sink = std::max(out.sink, start_at.z - body->position().z);
        out.upward = std::max(out.upward, body->linear_velocity().z);
    }
    out.travelled = body->position().x - start_at.x;
    release(body);
    release(ground);
    release(world);
    return out;
}

// On the plain mesh a sliding body strikes the inner edges of the floor's
// triangles as corners: each kicks it up and slows it. Welded, it glides
// over them as over one flat floor, wherever the welder sits in the
// ground's shape (alone, or placed by a transform).
TEST_F(KitWelder, ABodySlidesAcrossWeldedInnerEdgesWithoutAKick) {
    MoppTreeShape* tree = floor_tree();
    WelderShape* welder = WelderShape::create(tree);
    ASSERT_NE(welder, nullptr);
    Transform lift;
    lift.translation = {1.0f, 0.0f, 0.5f, 0.0f};
    TransformShape* placed_tree = TransformShape::create(tree, lift);
    TransformShape* placed_welder = TransformShape::create(welder, lift);
    BoxShape* box = BoxShape::create({0.25f, 0.25f, 0.25f, 0});
    SphereShape* ball = SphereShape::create(0.1f);
    struct Case {
        const char* what;
        Shape* plain;
        Shape* welded;
        Vector4 at;
    };
    const Case grounds[] = {{"alone", tree, welder, {}},
                            {"placed", placed_tree, placed_welder, {-1.0f, 0, -0.5f, 0}}};
    for (const Case& ground : grounds) {
        for (auto [shape, half] : {std::pair<Shape*, float>{box, 0.25f}, {ball, 0.1f}}) {
            SCOPED_TRACE(std::string(ground.what) + (shape == box ? ", box" : ", ball"));
            const Slide plain = slide(*ground.plain, ground.at, *shape, half);
            EXPECT_GT(plain.rise, 0.02f) << "Bullet's plain mesh kicks";
            const Slide welded = slide(*ground.welded, ground.at, *shape, half);
            EXPECT_LT(welded.rise, 0.001f);
            EXPECT_LT(welded.sink, 0.01f) << "nor sank in";
            EXPECT_LT(welded.upward, 0.2f);
            EXPECT_NEAR(welded.travelled, 5.0f, 0.01f) << "never slowed";
        }
    }
    for (Shape* shape : std::initializer_list<Shape*>{ball, box, placed_welder, placed_tree, welder, tree})
        release(shape);
    EXPECT_EQ(errors, 0);
}

// The welder's kind and its one child, which it holds; what holds a welder
// welds, and only a mesh tree can be welded.
TEST_F(KitWelder, HoldsItsTreeAsItsOneChild) {
    MoppTreeShape* tree = floor_tree();
    WelderShape* welder = WelderShape::create(tree);
    ASSERT_NE(welder, nullptr);
    EXPECT_EQ(welder->kind(), ShapeKind::welder);
    EXPECT_EQ(welder->child(), tree);
    EXPECT_EQ(tree->reference_count(), 2);
    release(tree);
    // The welder's bounds are its tree's: 8 m by 4 m at z = 0.
    Vector4 low;
    Vector4 high;
    welder->local_bounds(low, high);
    EXPECT_NEAR(high.x - low.x, 8.0f, 1e-4f);
    EXPECT_NEAR(high.y - low.y, 4.0f, 1e-4f);

    EXPECT_TRUE(welder->welds());
    EXPECT_FALSE(welder->child()->welds());
    TransformShape* placed = TransformShape::create(welder, Transform{});
    SphereShape* ball = SphereShape::create(1.0f);
    ListShape* both = ListShape::create({ball, placed});
    ListShape* alone = ListShape::create({ball});
    EXPECT_TRUE(placed->welds());
    EXPECT_TRUE(both->welds());
    EXPECT_FALSE(alone->welds());
    for (Shape* shape : std::initializer_list<Shape*>{alone, both, placed}) release(shape);

    EXPECT_EQ(errors, 0);
    EXPECT_EQ(WelderShape::create(nullptr), nullptr);
    EXPECT_EQ(errors, 1);
    release(ball);
    release(welder);
}

}  // namespace
}  // namespace kvr::rigid_body
