#include "platform/rigid_body/kit_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "kit_test_support.h"
#include "platform/rigid_body/kit_mopp.h"
#include "platform/rigid_body/kit_shapes.h"

namespace kvr::rigid_body {
namespace {

using KitWorld = StartedKit;

RigidBodyInfo box_body(Shape* shape, float half, float mass, const Vector4& position) {
    RigidBodyInfo info;
    info.shape = shape;
    info.position = position;
    info.mass = mass;
    const float i = mass / 3.0f * (half * half + half * half);
    info.inertia[0] = {i, 0, 0, 0};
    info.inertia[1] = {0, i, 0, 0};
    info.inertia[2] = {0, 0, i, 0};
    return info;
}

// A unit box dropped from 2 m onto the plane z = 0, stepped at 60 Hz.
struct DropScene {
    World* world = World::create({});
    RigidBody* ground = nullptr;
    RigidBody* box = nullptr;

    DropScene() {
        PlaneShape* plane = PlaneShape::create({0, 0, 1, 0}, 0.0f);
        RigidBodyInfo fixed;
        fixed.shape = plane;
        fixed.motion_type = MotionType::fixed;
        ground = RigidBody::create(fixed);
        plane->remove_reference();
        BoxShape* shape = BoxShape::create({0.5f, 0.5f, 0.5f, 0});
        RigidBodyInfo info = box_body(shape, 0.5f, 10.0f, {0.0f, 0.0f, 2.0f, 0.0f});
        info.rotation = {0.0f, 0.0998f, 0.0f, 0.995f};  // tipped, so it lands on an edge
        box = RigidBody::create(info);
        shape->remove_reference();
        world->add_body(ground);
        world->add_body(box);
    }
    ~DropScene() {
        release(box);
        release(ground);
        release(world);
    }
    std::uint64_t run(int steps) {
        std::uint64_t hash = 14695981039346656037ull;
        for (int i = 0; i < steps; ++i) {
            world->step(1.0f / 60.0f);
            const Transform t = box->transform();
            const Vector4 v = box->linear_velocity();
            const float values[] = {t.translation.x,
                                    t.translation.y,
                                    t.translation.z,
                                    t.rotation.column[0].x,
                                    t.rotation.column[1].y,
                                    t.rotation.column[2].z,
                                    v.x,
                                    v.y,
                                    v.z};
            unsigned char bytes[sizeof values];
            std::memcpy(bytes, values, sizeof values);
            for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
        }
        return hash;
    }
};

TEST_F(KitWorld, DroppedBoxComesToRestOnThePlaneTheSameWayEachRun) {
    std::uint64_t first = 0;
    {
        DropScene scene;
        first = scene.run(300);
        EXPECT_NEAR(scene.box->position().z, 0.5f, 0.01f);
        const Vector4 v = scene.box->linear_velocity();
        EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.01f);
        // Flat on a face: its z axis is vertical, up or down.
        EXPECT_NEAR(std::abs(scene.box->transform().rotation.column[2].z), 1.0f, 1e-3f);
    }
    DropScene again;
    EXPECT_EQ(again.run(300), first);
}

// Denormal numbers count as zero inside a step, and only there: a damped
// spin ends at zero instead of lingering in the slow denormal range, and
// the caller's arithmetic keeps them.
TEST_F(KitWorld, ADampedSpinEndsAtZeroAndTheCallerKeepsDenormals) {
    WorldInfo weightless;
    weightless.gravity = {0.0f, 0.0f, 0.0f, 0.0f};
    World* world = World::create(weightless);
    BoxShape* shape = BoxShape::create({0.5f, 0.5f, 0.5f, 0});
    RigidBody* box = RigidBody::create(box_body(shape, 0.5f, 10.0f, {}));
    shape->remove_reference();
    world->add_body(box);
    box->set_never_deactivate(true);
    // Just over the smallest normal number: damping takes it under.
    box->set_angular_velocity({0.0f, 0.0f, 1.2e-38f, 0.0f});
    for (int i = 0; i < 100; ++i) world->step(1.0f / 60.0f);
    EXPECT_EQ(box->angular_velocity().z, 0.0f);
    volatile float smallest = std::numeric_limits<float>::min();
    EXPECT_GT(smallest / 2.0f, 0.0f);
    release(box);
    release(world);
}

struct HeardPoints final : ContactListener {
    void contact_point_added(const ContactPoint&) override { ++count; }
    int count = 0;
};

// Points made while no body anywhere listened are not news to a listener
// that comes later; the next landing's points are.
TEST_F(KitWorld, ALateContactListenerHearsOnlyNewPoints) {
    DropScene scene;
    scene.run(300);
    HeardPoints heard;
    scene.box->add_contact_listener(&heard);
    scene.run(10);
    EXPECT_EQ(heard.count, 0) << "the resting box's points are old";
    scene.box->apply_linear_impulse({0.0f, 0.0f, 30.0f, 0.0f});
    scene.run(120);
    EXPECT_GT(heard.count, 0) << "it landed again";
    scene.box->remove_contact_listener(&heard);
}

// A box whose centre of mass sits 0.3 m off its origin and whose tensor is
// not diagonal: the kit turns the tensor to its axes, yet the body reports
// its own origin, and it falls like any body.
TEST_F(KitWorld, BodyWithOffsetCentreAndFullTensorReportsItsOrigin) {
    World* world = World::create({{0.0f, 0.0f, 0.0f, 0.0f}});
    BoxShape* shape = BoxShape::create({1.0f, 0.5f, 0.25f, 0});
    RigidBodyInfo info;
    info.shape = shape;
    info.position = {1.0f, 2.0f, 3.0f, 0.0f};
    info.rotation = {0.0f, 0.0f, 0.38268343f, 0.92387953f};  // 45 degrees about z
    info.mass = 2.0f;
    info.center_of_mass = {0.3f, 0.0f, 0.0f, 0.0f};
    info.inertia[0] = {0.5f, 0.1f, 0.0f, 0.0f};
    info.inertia[1] = {0.1f, 0.8f, 0.05f, 0.0f};
    info.inertia[2] = {0.0f, 0.05f, 1.0f, 0.0f};
    RigidBody* body = RigidBody::create(info);
    shape->remove_reference();
    ASSERT_NE(body, nullptr);
    world->add_body(body);

    const Vector4 p = body->position();
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
    const Quaternion q = body->rotation();
    EXPECT_NEAR(std::abs(q.z), 0.38268343f, 1e-5f);
    EXPECT_NEAR(std::abs(q.w), 0.92387953f, 1e-5f);
    // The centre of mass, turned with the body.
    const Vector4 c = body->center_of_mass_world();
    EXPECT_NEAR(c.x, 1.0f + 0.3f * 0.70710678f, 1e-5f);
    EXPECT_NEAR(c.y, 2.0f + 0.3f * 0.70710678f, 1e-5f);
    // The shape stays where the origin says: its bounds in the world are
    // those of the box turned by 45 degrees about the origin, not the centre.
    body->set_position_and_rotation({0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(body->position().x, 0.0f, 1e-6f);
    EXPECT_NEAR(body->center_of_mass_world().x, 0.3f, 1e-6f);

    // A spin about the centre of mass keeps the centre still and swings the
    // origin around it.
    body->set_angular_velocity({0.0f, 0.0f, 1.0f, 0.0f});
    for (int i = 0; i < 60; ++i) world->step(1.0f / 60.0f);
    const Vector4 centre = body->center_of_mass_world();
    EXPECT_NEAR(centre.x, 0.3f, 1e-4f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-4f);
    const Vector4 origin = body->position();
    EXPECT_NEAR(std::hypot(origin.x - 0.3f, origin.y), 0.3f, 1e-3f);
    EXPECT_GT(std::abs(origin.y), 0.1f);

    release(body);
    release(world);
}

TEST_F(KitWorld, InvalidMassPropertiesGiveNoBody) {
    SphereShape* shape = SphereShape::create(1.0f);
    RigidBodyInfo info;
    info.shape = shape;
    info.mass = 1.0f;  // inertia left zero
    EXPECT_EQ(RigidBody::create(info), nullptr);
    info.inertia[0] = {1, 0, 0, 0};
    info.inertia[1] = {0, 1, 0, 0};
    info.inertia[2] = {0, 0, 1, 0};
    info.mass = 0.0f;
    EXPECT_EQ(RigidBody::create(info), nullptr);
    info.mass = 1.0f;
    RigidBody* body = RigidBody::create(info);
    EXPECT_NE(body, nullptr);
    release(body);
    info.shape = nullptr;
    EXPECT_EQ(RigidBody::create(info), nullptr);
    shape->remove_reference();
    EXPECT_EQ(errors, 3) << "each refusal is reported";
}

TEST_F(KitWorld, WorldHoldsItsBodiesAndMovesThemBetweenWorlds) {
    World* a = World::create({});
    World* b = World::create({});
    SphereShape* shape = SphereShape::create(0.5f);
    RigidBodyInfo info;
    info.shape = shape;
    info.motion_type = MotionType::keyframed;
    RigidBody* body = RigidBody::create(info);
    shape->remove_reference();
    a->add_body(body);
    a->add_body(body);
    EXPECT_EQ(body->reference_count(), 2);
    b->add_body(body);
    EXPECT_EQ(body->world(), b);
    EXPECT_TRUE(a->bodies().empty());
    a->remove_body(body);  // not a's: ignored
    EXPECT_EQ(body->world(), b);
    release(b);
    EXPECT_EQ(body->world(), nullptr);
    EXPECT_EQ(body->reference_count(), 1);
    release(body);
    release(a);
}

// Boxes tumbling onto a plane and each other: pairs, manifolds and islands
// that a world still holds when it is released.
struct PileScene {
    World* world = World::create({});
    std::vector<RigidBody*> boxes;

    PileScene() {
        PlaneShape* plane = PlaneShape::create({0, 0, 1, 0}, 0.0f);
        RigidBodyInfo fixed;
        fixed.shape = plane;
        fixed.motion_type = MotionType::fixed;
        RigidBody* ground = RigidBody::create(fixed);
        plane->remove_reference();
        world->add_body(ground);
        release(ground);
        BoxShape* shape = BoxShape::create({0.5f, 0.5f, 0.5f, 0});
        for (int i = 0; i < 6; ++i) {
            RigidBodyInfo info = box_body(shape, 0.5f, 5.0f,
                                          {0.3f * static_cast<float>(i % 3), 0.2f * static_cast<float>(i % 2),
                                           1.0f + 1.1f * static_cast<float>(i), 0.0f});
            info.rotation = {0.0f, 0.0998f, 0.0f, 0.995f};
            boxes.push_back(RigidBody::create(info));
            world->add_body(boxes.back());
        }
        shape->remove_reference();
    }
    ~PileScene() {
        for (RigidBody* box : boxes) release(box);
        release(world);
    }
    std::uint64_t run(int steps) {
        std::uint64_t hash = 14695981039346656037ull;
        for (int i = 0; i < steps; ++i) {
            world->step(1.0f / 60.0f);
            for (const RigidBody* box : boxes) {
                const Transform t = box->transform();
                const float values[] = {t.translation.x, t.translation.y, t.translation.z,
                                        t.rotation.column[0].x, t.rotation.column[1].y};
                unsigned char bytes[sizeof values];
                std::memcpy(bytes, values, sizeof values);
                for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
            }
        }
        return hash;
    }
};

// A world made after another was released (as a level load does) starts
// with nothing of it, and steps the same bodies as a world made afresh.
TEST_F(KitWorld, ANewWorldHoldsNothingOfAReleasedOneAndStepsAsAFreshOne) {
    release_spare_collision_parts();
    std::uint64_t fresh = 0;
    {
        PileScene scene;
        fresh = scene.run(90);
    }
    RigidBody* survivor = nullptr;
    {
        PileScene before;
        before.run(45);  // mid-tumble: pairs and contact points live
        survivor = before.boxes[2];
        survivor->add_reference();
    }
    EXPECT_EQ(survivor->world(), nullptr);
    restart();  // a level load gives the kit fresh memory

    World* empty = World::create({});
    std::vector<WorldObject*> found;
    empty->query_box({-100, -100, -100, 0}, {100, 100, 100, 0}, found);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(empty->bodies().empty());
    release(empty);

    {
        PileScene again;
        EXPECT_EQ(again.run(90), fresh);
        again.world->query_box({-100, -100, -100, 0}, {100, 100, 100, 0}, found);
        EXPECT_EQ(found.size(), again.boxes.size() + 1);
        EXPECT_EQ(std::count(found.begin(), found.end(), survivor), 0);
    }
    release(survivor);
}

// Bodies leave in any order; the others keep theirs and go on falling.
TEST_F(KitWorld, RemovingBodiesInAnyOrderKeepsTheOthersInTheirOrder) {
    World* world = World::create({});
    SphereShape* shape = SphereShape::create(0.5f);
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < 6; ++i) {
        RigidBodyInfo info;
        info.shape = shape;
        info.mass = 1.0f;
        info.inertia[0] = {0.1f, 0, 0, 0};
        info.inertia[1] = {0, 0.1f, 0, 0};
        info.inertia[2] = {0, 0, 0.1f, 0};
        info.position = {static_cast<float>(i) * 3.0f, 0.0f, 10.0f, 0.0f};
        if (i == 2) info.motion_type = MotionType::fixed;
        bodies.push_back(RigidBody::create(info));
        world->add_body(bodies.back());
    }
    shape->remove_reference();
    std::vector<RigidBody*> expected = bodies;
    // Newest, oldest, a fixed one, one from the middle.
    for (RigidBody* leaving : {bodies[5], bodies[0], bodies[2], bodies[3]}) {
        world->remove_body(leaving);
        std::erase(expected, leaving);
        EXPECT_EQ(world->bodies(), expected);
        EXPECT_EQ(leaving->world(), nullptr);
    }
    world->step(1.0f / 60.0f);
    for (RigidBody* left : expected) EXPECT_LT(left->transform().translation.z, 10.0f);
    for (RigidBody* body : bodies) release(body);
    release(world);
}

// Keys below 8 live in the object, others in a list: both behave alike.
TEST_F(KitWorld, PropertiesAddKeepSetReplaceAndRemoveForgets) {
    SphereShape* shape = SphereShape::create(0.5f);
    Phantom* phantom = Phantom::create(shape, {});
    shape->remove_reference();
    for (const std::int32_t key : {2, 7, 8, 40}) {
        EXPECT_EQ(phantom->property(key), 0) << key;
        phantom->add_property(key, 11);
        phantom->add_property(key, 12);
        EXPECT_EQ(phantom->property(key), 11) << key << ": add keeps a present key";
        phantom->set_property(key, 13);
        EXPECT_EQ(phantom->property(key), 13) << key;
        phantom->remove_property(key);
        EXPECT_EQ(phantom->property(key), 0) << key;
        phantom->set_property(key, 14);
        EXPECT_EQ(phantom->property(key), 14) << key << ": set adds an absent key";
        phantom->remove_property(key);
        phantom->add_property(key, 15);
        EXPECT_EQ(phantom->property(key), 15) << key << ": removed keys can be added again";
    }
    EXPECT_EQ(phantom->property(-1), 0);
    release(phantom);
}

// Two fixed unit spheres on the x axis, at x = 3 and x = 6.
struct RayScene {
    World* world = World::create({});
    RigidBody* near = nullptr;
    RigidBody* far = nullptr;

    RayScene() {
        SphereShape* shape = SphereShape::create(1.0f);
        RigidBodyInfo info;
        info.shape = shape;
        info.motion_type = MotionType::fixed;
        info.position = {3, 0, 0, 0};
        near = RigidBody::create(info);
        info.position = {6, 0, 0, 0};
        far = RigidBody::create(info);
        shape->remove_reference();
        world->add_body(near);
        world->add_body(far);
    }
    ~RayScene() {
        release(near);
        release(far);
        release(world);
    }
};

struct AllHits final : RayCollector {
    void add_ray_hit(WorldObject& object, const RayOutput& output) override {
        objects.push_back(&object);
        outputs.push_back(output);
        if (closest_only) early_out_fraction = output.fraction;
    }
    bool closest_only = false;
    std::vector<WorldObject*> objects;
    std::vector<RayOutput> outputs;
};

// Lets a ray through to the object named by its filter information only.
struct OnlyFilter final : CollisionFilter {
    bool is_collision_enabled(const WorldObject&, const WorldObject&) const override { return true; }
    bool is_ray_enabled(const RayInput& input, const WorldObject& object) const override {
        return input.filter_info == nullptr || input.filter_info == &object;
    }
};

TEST_F(KitWorld, RaysReportEachStruckObjectWithFractionAndNormal) {
    RayScene scene;
    AllHits all;
    scene.world->cast_ray({{0, 0, 0, 0}, {10, 0, 0, 0}}, all);
    ASSERT_EQ(all.objects.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const bool near = all.objects[i] == scene.near;
        EXPECT_NEAR(all.outputs[i].fraction, near ? 0.2f : 0.5f, 1e-4f);
        EXPECT_NEAR(all.outputs[i].normal.x, -1.0f, 1e-4f);
        EXPECT_NEAR(all.outputs[i].normal.y, 0.0f, 1e-4f);
    }

    // Lowering the early-out fraction drops what lies beyond.
    AllHits closest;
    closest.closest_only = true;
    scene.world->cast_ray({{0, 0, 0, 0}, {10, 0, 0, 0}}, closest);
    EXPECT_EQ(closest.objects.back(), scene.near);
    EXPECT_NEAR(closest.early_out_fraction, 0.2f, 1e-4f);

    AllHits short_ray;
    scene.world->cast_ray({{0, 0, 0, 0}, {1, 0, 0, 0}}, short_ray);
    EXPECT_TRUE(short_ray.objects.empty());
    scene.world->cast_ray({{0, 0, 0, 0}, {NAN, 0, 0, 0}}, short_ray);
    EXPECT_TRUE(short_ray.objects.empty());
}

TEST_F(KitWorld, TheWorldsFilterChoosesWhatARayStrikes) {
    RayScene scene;
    auto* filter = new OnlyFilter;
    scene.world->set_collision_filter(filter);
    filter->remove_reference();
    AllHits hits;
    scene.world->cast_ray({{0, 0, 0, 0}, {10, 0, 0, 0}, scene.far}, hits);
    ASSERT_EQ(hits.objects.size(), 1u);
    EXPECT_EQ(hits.objects[0], scene.far);
}

TEST_F(KitWorld, ASweptSphereTouchesWhatItsRadiusReaches) {
    RayScene scene;
    struct Points final : SweepCollector {
        void add_sweep_point(WorldObject& object, float fraction, const Vector4& normal) override {
            found.push_back({&object, fraction});
            last_normal = normal;
        }
        std::vector<std::pair<WorldObject*, float>> found;
        Vector4 last_normal;
    } points;
    // Passes 1.5 m beside both centres: a line misses, a sphere of 1 m does not.
    AllHits line;
    scene.world->cast_ray({{0, 1.5f, 0, 0}, {10, 1.5f, 0, 0}}, line);
    EXPECT_TRUE(line.objects.empty());
    scene.world->sweep_sphere(1.0f, {0, 1.5f, 0, 0}, {10, 1.5f, 0, 0}, points);
    ASSERT_FALSE(points.found.empty());
    float near_fraction = 2.0f;
    for (const auto& [object, fraction] : points.found) {
        if (object == scene.near) near_fraction = std::min(near_fraction, fraction);
    }
    // Touches when the centres are 2 m apart: x = 3 - sqrt(4 - 2.25).
    EXPECT_NEAR(near_fraction, (3.0f - std::sqrt(1.75f)) / 10.0f, 2e-3f);

    Points none;
    scene.world->sweep_sphere(0.0f, {0, 0, 0, 0}, {10, 0, 0, 0}, none);
    EXPECT_TRUE(none.found.empty());
}

TEST_F(KitWorld, RaysStrikeAScaledMeshTreeAtItsScaledSurface) {
    // A 20 x 20 x 40 box in the engine's units, scaled to the kit's.
    std::vector<Vector4> corners;
    for (int k = 0; k < 8; ++k)
        corners.push_back({k & 1 ? 10.0f : -10.0f, k & 2 ? 10.0f : -10.0f, k & 4 ? 20.0f : -20.0f, 0});
    TriangleMeshShape* mesh =
        TriangleMeshShape::create(corners, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5},
                                  {0.01f, 0.01f, 0.01f, 0}, 0.0f);
    MoppCode* code = MoppCode::build(*mesh);
    MoppTreeShape* tree = MoppTreeShape::create(mesh, code);
    release(code);
    release(mesh);
    RigidBodyInfo info;
    info.shape = tree;
    info.motion_type = MotionType::fixed;
    RigidBody* body = RigidBody::create(info);
    release(tree);
    World* world = World::create({});
    world->add_body(body);
    AllHits hits;
    hits.closest_only = true;
    world->cast_ray({{0.05f, 0.03f, 1, 0}, {0.05f, 0.03f, -1, 0}}, hits);
    ASSERT_FALSE(hits.objects.empty());
    EXPECT_NEAR(hits.early_out_fraction, 0.4f, 1e-4f) << "the top at 0.2 m";
    EXPECT_NEAR(hits.outputs.back().normal.z, 1.0f, 1e-4f);
    EXPECT_GE(hits.outputs.back().shape_key, 0) << "the struck triangle";
    release(body);
    release(world);
}

TEST_F(KitWorld, ShortRaysStartingJustOffAFaceStrikeIt) {
    World* world = World::create({});
    BoxShape* shape = BoxShape::create({1, 1, 1, 0});
    RigidBodyInfo info;
    info.shape = shape;
    info.motion_type = MotionType::fixed;
    RigidBody* box = RigidBody::create(info);
    world->add_body(box);
    // Within the shape's margin of the face at x = 1: once missed.
    for (float start : {1.01f, 1.05f, 1.5f}) {
        AllHits hits;
        world->cast_ray({{start, 0, 0, 0}, {0.9f, 0, 0, 0}}, hits);
        EXPECT_EQ(hits.objects.size(), 1u) << start;
    }
    release(box);
    release(shape);
    release(world);
}

// Fixed and moving boxes in both broadphase sets, some stepped so that the
// trees change: the box query finds what Bullet's own test finds, in its
// order, for boxes that take none, some or all of them.
TEST_F(KitWorld, BoxQueriesMatchBulletsOwnTest) {
    World* world = World::create({});
    BoxShape* shape = BoxShape::create({0.4f, 0.4f, 0.4f, 0});
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < 120; ++i) {
        RigidBodyInfo info =
            box_body(shape, 0.4f, 1.0f, {float(i % 10), float(i / 10 % 4), float(i / 40), 0});
        if (i % 3 == 0) info.motion_type = MotionType::fixed;
        bodies.push_back(RigidBody::create(info));
        world->add_body(bodies.back());
    }
    for (int i = 0; i < 20; ++i) world->step(1.0f / 30.0f);
    const std::pair<Vector4, Vector4> boxes[] = {{{-100, -100, -100, 0}, {100, 100, 100, 0}},
                                                 {{2.2f, 0.5f, -1, 0}, {6.7f, 2.1f, 0.3f, 0}},
                                                 {{-0.2f, -0.2f, -0.2f, 0}, {0.2f, 0.2f, 0.2f, 0}},
                                                 {{4.5f, -3, -3, 0}, {9.5f, 9, 9, 0}},
                                                 {{50, 50, 50, 0}, {60, 60, 60, 0}},
                                                 {{-1, -1, -20, 0}, {20, 20, 0.5f, 0}}};
    for (const auto& [low, high] : boxes) {
        std::vector<WorldObject*> ours;
        std::vector<WorldObject*> bullets;
        world->query_box(low, high, ours);
        world->query_box_in_bullet(low, high, bullets);
        EXPECT_EQ(ours, bullets) << low.x << " " << high.x;
    }
    std::vector<WorldObject*> all;
    world->query_box({-100, -100, -100, 0}, {100, 100, 100, 0}, all);
    EXPECT_EQ(all.size(), bodies.size());
    for (RigidBody* body : bodies) {
        world->remove_body(body);
        release(body);
    }
    release(shape);
    release(world);
}

TEST_F(KitWorld, BoxQueriesAndPenetrationTests) {
    RayScene scene;
    std::vector<WorldObject*> found{scene.far};
    scene.world->query_box({2.5f, -0.5f, -0.5f, 0}, {3.5f, 0.5f, 0.5f, 0}, found);
    EXPECT_EQ(found, std::vector<WorldObject*>{scene.near});  // emptied first
    scene.world->query_box({1.0f, 0, 0, 0}, {10.0f, 0, 0, 0}, found);
    EXPECT_EQ(found.size(), 2u);
    scene.world->query_box({-5, -5, -5, 0}, {0, 0, 0, 0}, found);
    EXPECT_TRUE(found.empty());

    SphereShape* probe = SphereShape::create(0.5f);
    Transform at;
    at.translation = {4.4f, 0, 0, 0};  // reaches 0.1 into the near sphere
    EXPECT_TRUE(scene.world->penetrates(*scene.near, *probe, at));
    EXPECT_FALSE(scene.world->penetrates(*scene.far, *probe, at));
    at.translation = {4.6f, 0, 0, 0};  // 0.1 short of it
    EXPECT_FALSE(scene.world->penetrates(*scene.near, *probe, at));
    World* other = World::create({});
    EXPECT_FALSE(other->penetrates(*scene.near, *probe, at));
    release(other);
    release(probe);
}

// Heights of a plane rising 1 m per grid step along x.
class RampField final : public HeightFieldShape {
public:
    RampField() {
        HeightFieldSettings settings;
        settings.resolution_x = 5;
        settings.resolution_z = 5;
        settings.minimum_height = 0.0f;
        settings.maximum_height = 4.0f;
        ok = build(settings);
    }
    float height(std::int32_t x, std::int32_t) const override { return static_cast<float>(x); }
    bool ok = false;
};

class BadField final : public HeightFieldShape {
public:
    BadField() { ok = build(HeightFieldSettings{1, 5}); }
    float height(std::int32_t, std::int32_t) const override { return 0.0f; }
    bool ok = true;
};

TEST_F(KitWorld, HeightFieldsReportAVectorInTheirSurface) {
    auto* field = new RampField;
    ASSERT_TRUE(field->ok);
    World* world = World::create({});
    RigidBodyInfo info;
    info.shape = field;
    info.motion_type = MotionType::fixed;
    // The grid's y up along the world's z.
    info.rotation = {0.70710678f, 0, 0, 0.70710678f};
    RigidBody* ground = RigidBody::create(info);
    world->add_body(ground);
    AllHits hits;
    // Grid (2.5, z) has height 2.5; the world's -y is the grid's z.
    world->cast_ray({{2.5f, -2, 10, 0}, {2.5f, -2, -10, 0}}, hits);
    ASSERT_EQ(hits.objects.size(), 1u);
    EXPECT_NEAR(hits.outputs[0].fraction, (10.0f - 2.5f) / 20.0f, 1e-4f);
    EXPECT_TRUE(hits.outputs[0].height_field);
    // Normal (-1, 0, 1) / sqrt 2: downhill in the surface, (-1, 0, -1) / sqrt 2.
    EXPECT_NEAR(hits.outputs[0].normal.x, -0.70710678f, 1e-4f);
    EXPECT_NEAR(hits.outputs[0].normal.z, -0.70710678f, 1e-4f);

    auto* bad = new BadField;
    EXPECT_FALSE(bad->ok);
    EXPECT_EQ(errors, 1);
    release(bad);
    release(ground);
    release(field);
    release(world);
}

}  // namespace
}  // namespace kvr::rigid_body

namespace kvr::rigid_body {
namespace {

// Moving a body's centre of mass keeps its origin where it is and swings
// it about the new centre, on the ground as in the air.
TEST_F(KitWorld, MovedCentreOfMassKeepsTheOriginAndCarriesTheTurn) {
    World* world = World::create({{0.0f, 0.0f, 0.0f, 0.0f}});
    BoxShape* shape = BoxShape::create({0.5f, 0.5f, 0.5f, 0});
    RigidBodyInfo info = box_body(shape, 0.5f, 10.0f, {1.0f, 2.0f, 3.0f, 0.0f});
    info.rotation = {0.0f, 0.0f, 0.70710678f, 0.70710678f};  // x turned onto y
    RigidBody* body = RigidBody::create(info);
    world->add_body(body);
    body->move_center_of_mass({0.0f, 0.0f, -0.2f, 0.0f});
    body->move_center_of_mass({0.1f, 0.0f, 0.0f, 0.0f});
    const Vector4 at = body->position();
    const Vector4 centre = body->center_of_mass_world();
    EXPECT_NEAR(at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(at.y, 2.0f, 1e-5f);
    EXPECT_NEAR(at.z, 3.0f, 1e-5f);
    EXPECT_NEAR(centre.x, 1.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 2.1f, 1e-5f);
    EXPECT_NEAR(centre.z, 2.8f, 1e-5f);
    // Spun about z, the origin circles the centre.
    body->set_angular_velocity({0.0f, 0.0f, 3.14159265f, 0.0f});
    for (int i = 0; i < 60; ++i) world->step(1.0f / 60.0f);
    EXPECT_NEAR(body->position().y, 2.2f, 1e-3f);
    EXPECT_NEAR(body->center_of_mass_world().y, 2.1f, 1e-4f);
    shape->remove_reference();
    release(body);
    release(world);
}

// Points that are not finite, or so far out that the hull's volume is not,
// build no hull rather than one the kit cannot use.
TEST(KitShapes, HullsOfUnusablePointsAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    for (const float bad : {nan, inf, -inf, big}) {
        const Vector4 points[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {bad, bad, bad, 0}};
        HullGeometry hull;
        EXPECT_FALSE(build_convex_hull(points, 5, hull)) << bad;
        EXPECT_TRUE(hull.vertices.empty() && hull.triangles.empty()) << bad;
        ConvexVerticesShape* shape = ConvexVerticesShape::create(points, 5, 0.0f);
        EXPECT_EQ(shape, nullptr) << bad;
        if (shape != nullptr) shape->remove_reference();
    }
}

}  // namespace
}  // namespace kvr::rigid_body
