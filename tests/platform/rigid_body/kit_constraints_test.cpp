#include "platform/rigid_body/kit_constraints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr::rigid_body {
namespace {

constexpr float step = 1.0f / 60.0f;

// A world with a dynamic 10 kg box of 0.4 m sides hanging at a place; the
// world's fixed body is the other end of every joint.
class KitConstraints : public ::testing::Test {
protected:
    void SetUp() override {
        start();
        world = World::create({});
    }
    void TearDown() override {
        for (Constraint* c : made) release(c);
        for (RigidBody* b : bodies) release(b);
        release(world);
        stop();
    }

    RigidBody* box(const Vector4& at, MotionType type = MotionType::dynamic) {
        BoxShape* shape = BoxShape::create({0.2f, 0.2f, 0.2f, 0});
        RigidBodyInfo info;
        info.shape = shape;
        info.position = at;
        info.motion_type = type;
        info.mass = 10.0f;
        const float i = 10.0f / 3.0f * 0.08f;
        info.inertia[0] = {i, 0, 0, 0};
        info.inertia[1] = {0, i, 0, 0};
        info.inertia[2] = {0, 0, i, 0};
        RigidBody* body = RigidBody::create(info);
        shape->remove_reference();
        world->add_body(body);
        bodies.push_back(body);
        return body;
    }
    Constraint* keep(Constraint* c) {
        EXPECT_NE(c, nullptr);
        made.push_back(c);
        return c;
    }
    void run(int steps) {
        for (int i = 0; i < steps; ++i) world->step(step);
    }

    World* world = nullptr;
    std::vector<RigidBody*> bodies;
    std::vector<Constraint*> made;
};

float distance(const Vector4& a, const Vector4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(KitConstraints, HingesTurnAboutTheirPivotAndLimitedOnesStopAtTheirLimits) {
    struct Case {
        bool limited;
        float reached;  // the largest angle seen, at least (free) or at most (limited)
    };
    for (const Case c : {Case{false, 1.5f}, Case{true, 0.5f}}) {
        RigidBody* door = box({1, 0, 1, 0});
        Constraint* hinge = keep(c.limited ? Constraint::limited_hinge(world->fixed_body(), door, {1, 0, 1, 0},
                                                                       {0, 0, 1, 0}, -0.5f, 0.5f, 0.0f)
                                           : Constraint::hinge(world->fixed_body(), door, {1, 0, 1, 0}, {0, 0, 1, 0}));
        world->add_constraint(hinge);
        door->set_angular_velocity({0, 0, 4, 0});
        float widest = 0.0f;
        for (int i = 0; i < 60; ++i) {
            world->step(step);
            widest = std::max(widest, std::abs(hinge->position()));
        }
        EXPECT_LT(distance(door->position(), {1, 0, 1, 0}), 0.01f) << c.limited;
        if (c.limited) {
            EXPECT_LT(widest, c.reached + 0.05f);
            EXPECT_GT(widest, c.reached - 0.05f);
        } else {
            EXPECT_GT(widest, c.reached);
        }
        world->remove_constraint(hinge);
        world->remove_body(door);
    }
}

TEST_F(KitConstraints, APoweredHingeTurnsToItsTargetWithinItsForce) {
    // The arm turns about its centre: 0.27 kg m^2; 0.01 N m turns it 0.17
    // rad in the three seconds.
    for (const float force : {1000.0f, 0.01f}) {
        RigidBody* arm = box({0, 0, 3, 0});
        auto* motor = new SpringDamperMotor;
        motor->target = 1.0f;
        motor->spring_term = 0.001f;
        motor->max_force = force;
        Constraint* hinge = keep(Constraint::powered_hinge(world->fixed_body(), arm, {0, 0, 3, 0}, {0, 0, 1, 0},
                                                           -2.0f, 2.0f, 0.0f, motor, false, true));
        motor->remove_reference();
        EXPECT_EQ(hinge->motor(), motor);
        world->add_constraint(hinge);
        run(180);
        if (force > 1.0f) {
            EXPECT_NEAR(hinge->position(), 1.0f, 0.05f);
        } else {
            EXPECT_LT(std::abs(hinge->position()), 0.2f);
        }
        world->remove_constraint(hinge);
        world->remove_body(arm);
    }
}

TEST_F(KitConstraints, ARagdollKeepsItsLimbWithinTheCone) {
    // The limb hangs 0.5 m below its pivot and is kicked sideways.
    RigidBody* limb = box({0, 0, 1.5f, 0});
    RagdollLimits limits;
    limits.twist_min = -0.3f;
    limits.twist_max = 0.3f;
    limits.plane_min_sine = std::sin(-0.7f);
    limits.plane_max_sine = std::sin(0.7f);
    limits.cone_cosine = std::cos(0.5f);
    Constraint* joint = keep(
        Constraint::ragdoll(world->fixed_body(), limb, {0, 0, 2, 0}, {0, 0, -1, 0}, {1, 0, 0, 0}, limits));
    world->add_constraint(joint);
    limb->set_linear_velocity({2.5f, 1.5f, 0, 0});
    float widest = 0.0f;
    for (int i = 0; i < 120; ++i) {
        world->step(step);
        const Vector4 p = limb->position();
        const float hang = std::acos(std::clamp((2.0f - p.z) / distance(p, {0, 0, 2, 0}), -1.0f, 1.0f));
        widest = std::max(widest, hang);
        EXPECT_NEAR(distance(p, {0, 0, 2, 0}), 0.5f, 0.02f);
    }
    EXPECT_GT(widest, 0.3f);
    EXPECT_LT(widest, 0.5f + 0.08f);
}

TEST_F(KitConstraints, ABreakableSpringHoldsItsLengthUntilTheWeightPassesItsThreshold) {
    // A 10 kg weight 1 m under the fixed body: about 1.6 N s per step.
    for (const float threshold : {100.0f, 1.0f}) {
        RigidBody* weight = box({0, 0, 4, 0});
        Constraint* spring = Constraint::stiff_spring(world->fixed_body(), weight, {0, 0, 5, 0}, {0, 0, 4, 0});
        EXPECT_FLOAT_EQ(spring->rest_length(), 1.0f);
        Constraint* breakable = keep(Constraint::breakable(world, spring));
        release(spring);
        breakable->set_threshold(threshold * threshold);
        breakable->set_remove_when_broken(true);
        EXPECT_EQ(breakable->kind(), ConstraintKind::breakable);
        EXPECT_EQ(breakable->inner()->kind(), ConstraintKind::stiff_spring);
        world->add_constraint(breakable);
        run(60);
        if (threshold > 10.0f) {
            EXPECT_FALSE(breakable->broken());
            EXPECT_EQ(breakable->world(), world);
            EXPECT_NEAR(distance(weight->position(), {0, 0, 5, 0}), 1.0f, 0.02f);
        } else {
            EXPECT_TRUE(breakable->broken());
            EXPECT_EQ(breakable->world(), nullptr);
            EXPECT_LT(weight->position().z, 3.0f);
            // Back in a world, it holds again.
            world->add_constraint(breakable);
            EXPECT_FALSE(breakable->broken());
            world->remove_constraint(breakable);
        }
        world->remove_constraint(breakable);
        world->remove_body(weight);
    }
}

TEST_F(KitConstraints, SlidesStayWithinTheirLimitsAndAGenericSlideDrivesToItsTarget) {
    RigidBody* sled = box({0, 0, 1, 0});
    Constraint* slide = keep(Constraint::prismatic(world->fixed_body(), sled, {0, 0, 1, 0}, {1, 0, 0, 0}, -0.25f,
                                                   0.5f, 0.0f));
    world->add_constraint(slide);
    sled->set_linear_velocity({3, 0, 0, 0});
    run(60);
    EXPECT_NEAR(sled->position().x, 0.5f, 0.03f);
    EXPECT_NEAR(sled->position().z, 1.0f, 0.02f);
    EXPECT_NEAR(slide->position(), 0.5f, 0.03f);

    RigidBody* cart = box({0, 3, 1, 0});
    GenericSlide along;
    along.pivot_a = {0, 3, 1, 0};
    along.linear_basis[0] = {0, 1, 0, 0};
    along.linear_basis[1] = {1, 0, 0, 0};
    along.linear_basis[2] = {0, 0, -1, 0};
    along.minimum = -1.0f;
    along.maximum = 1.0f;
    auto* motor = new SpringDamperMotor;
    motor->target = 0.75f;
    motor->spring_term = 0.001f;
    motor->max_force = 2000.0f;
    Constraint* driven = keep(Constraint::generic(world->fixed_body(), cart, along, motor));
    motor->remove_reference();
    world->add_constraint(driven);
    run(120);
    EXPECT_NEAR(driven->position(), 0.75f, 0.05f);
    EXPECT_NEAR(cart->position().y, 3.75f, 0.05f);
}

TEST_F(KitConstraints, ABodyLeavingItsWorldTakesItsConstraintsAlong) {
    RigidBody* door = box({0, 0, 1, 0});
    Constraint* hinge = keep(Constraint::hinge(world->fixed_body(), door, {0, 0, 1, 0}, {0, 0, 1, 0}));
    world->add_constraint(hinge);
    world->remove_body(door);
    EXPECT_EQ(hinge->world(), nullptr);
    EXPECT_TRUE(world->constraints().empty());
    EXPECT_EQ(Constraint::hinge(door, door, {}, {0, 0, 1, 0}), nullptr);
}

// Keeps the points of a cast.
struct CastPoints final : CastCollector {
    void add_point(const CastPoint& point) override { found.push_back(point); }
    std::vector<CastPoint> found;
};

// Lets everything through but objects with the key 9 set.
struct Refusing final : CollisionFilter {
    bool is_collision_enabled(const WorldObject& a, const WorldObject& b) const override {
        return a.property(9) == 0 && b.property(9) == 0;
    }
};

TEST_F(KitConstraints, APhantomCastMeetsWhatLiesOnItsWayAndWhatItStartsIn) {
    RigidBody* block = box({0, 0, 0, 0}, MotionType::fixed);
    CapsuleShape* capsule = CapsuleShape::create({0, 0, -0.3f, 0}, {0, 0, 0.3f, 0}, 0.25f);
    Transform place;
    place.translation = {0, 0, 2, 0};
    Phantom* probe = Phantom::create(capsule, place);
    capsule->remove_reference();
    world->add_phantom(probe);

    CastPoints hits;
    CastPoints start;
    probe->linear_cast({0, 0, 0, 0}, 1e-7f, hits, &start);
    ASSERT_FALSE(hits.found.empty());
    EXPECT_TRUE(start.found.empty());
    const auto nearest = std::min_element(hits.found.begin(), hits.found.end(),
                                          [](const CastPoint& a, const CastPoint& b) { return a.distance < b.distance; });
    // The capsule's foot (1.45 m) meets the block's top (0.2 m) 1.25 m down the 2 m.
    EXPECT_NEAR(nearest->distance, 0.625f, 0.01f);
    EXPECT_NEAR(nearest->normal.z, 1.0f, 0.01f);
    EXPECT_EQ(nearest->first, probe);
    EXPECT_EQ(nearest->second, block);

    // Sunk 0.1 m into the block where it stands.
    place.translation = {0, 0, 0.65f, 0};
    probe->set_transform(place);
    start.found.clear();
    probe->linear_cast({0, 0, 0.65f, 0}, 1e-7f, hits, &start);
    ASSERT_FALSE(start.found.empty());
    EXPECT_NEAR(start.found.front().distance, -0.1f, 0.01f);
    EXPECT_GT(start.found.front().normal.z, 0.9f);

    Refusing* filter = new Refusing;
    world->set_collision_filter(filter);
    filter->remove_reference();
    block->add_property(9, 1);
    hits.found.clear();
    start.found.clear();
    place.translation = {0, 0, 2, 0};
    probe->set_transform(place);
    probe->linear_cast({0, 0, 0, 0}, 1e-7f, hits, &start);
    EXPECT_TRUE(hits.found.empty());
    EXPECT_TRUE(start.found.empty());
    world->remove_phantom(probe);
    release(probe);
}

}  // namespace
}  // namespace kvr::rigid_body
