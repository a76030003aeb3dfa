#include "platform/rigid_body/kit_islands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/rigid_body/kit_base.h"
#include "platform/rigid_body/kit_constraints.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr::rigid_body {
namespace {

using Bodies = std::set<const RigidBody*>;

struct Heard {
    Bodies bodies;
    bool active = false;
    bool operator==(const Heard&) const = default;
};

struct IslandLog final : IslandActivationListener {
    std::vector<Heard> heard;
    void island_activated(const SimulationIsland& island) override { note(island); }
    void island_deactivated(const SimulationIsland& island) override { note(island); }
    void note(const SimulationIsland& island) {
        heard.push_back({Bodies(island.bodies().begin(), island.bodies().end()), island.is_active()});
    }
};

// A world with a ground plane, stepped at 60 Hz; boxes of 1 m, 10 kg.
class KitIslands : public ::testing::Test {
protected:
    KitIslands() {
        start();
        world = World::create({});
        PlaneShape* plane = PlaneShape::create({0, 0, 1, 0}, 0.0f);
        RigidBodyInfo fixed;
        fixed.shape = plane;
        fixed.motion_type = MotionType::fixed;
        ground = RigidBody::create(fixed);
        plane->remove_reference();
        world->add_body(ground);
        add_island_listener(*world, &log);
    }
    ~KitIslands() override {
        for (RigidBody* body : made) release(body);
        release(ground);
        release(world);
        remove_island_listener(world, &log);
        stop();
    }

    RigidBody* box_at(float x, float z, bool add = true) {
        BoxShape* shape = BoxShape::create({0.5f, 0.5f, 0.5f, 0});
        RigidBodyInfo info;
        info.shape = shape;
        info.position = {x, 0.0f, z, 0.0f};
        info.mass = 10.0f;
        const float i = 10.0f / 6.0f;
        info.inertia[0] = {i, 0, 0, 0};
        info.inertia[1] = {0, i, 0, 0};
        info.inertia[2] = {0, 0, i, 0};
        RigidBody* body = RigidBody::create(info);
        shape->remove_reference();
        made.push_back(body);
        if (add) world->add_body(body);
        return body;
    }

    void settle() {
        for (int i = 0; i < 1200 && std::any_of(made.begin(), made.end(), awake); ++i)
            world->step(1.0f / 60.0f);
        ASSERT_FALSE(std::any_of(made.begin(), made.end(), awake));
    }

    Bodies island(const RigidBody* body) const {
        std::vector<RigidBody*> out;
        world->island_of(*body, out);
        return {out.begin(), out.end()};
    }

    static bool awake(const RigidBody* body) { return body->world() != nullptr && body->is_active(); }

    World* world = nullptr;
    RigidBody* ground = nullptr;
    std::vector<RigidBody*> made;
    IslandLog log;
};

// A stack of two boxes is one island, a box far off another; the ground
// joins none. They fall asleep island by island, and a push on the top box
// wakes the bottom one with it, at once, in one report.
TEST_F(KitIslands, TouchingBodiesSleepAndWakeAsOneIsland) {
    RigidBody* bottom = box_at(0.0f, 0.5f);
    RigidBody* top = box_at(0.0f, 1.5f);
    RigidBody* far = box_at(10.0f, 0.5f);
    EXPECT_TRUE(log.heard.empty()) << "bodies that come in awake wake no island";
    EXPECT_EQ(island(bottom), (Bodies{bottom, top}));
    EXPECT_TRUE(island(ground).empty());
    settle();
    EXPECT_EQ(island(top), (Bodies{bottom, top}));
    EXPECT_EQ(island(far), (Bodies{far}));
    ASSERT_EQ(log.heard.size(), 2u);
    EXPECT_TRUE(std::count(log.heard.begin(), log.heard.end(), Heard{{bottom, top}, false}) == 1);
    EXPECT_TRUE(std::count(log.heard.begin(), log.heard.end(), Heard{{far}, false}) == 1);

    log.heard.clear();
    top->apply_linear_impulse({0.0f, 0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(bottom->is_active());
    EXPECT_FALSE(far->is_active());
    EXPECT_EQ(log.heard, (std::vector<Heard>{{{bottom, top}, true}}));
    // Woken already: the step reports nothing more of it.
    world->step(1.0f / 60.0f);
    EXPECT_EQ(log.heard.size(), 1u);

    // Putting one to sleep puts its island to sleep.
    bottom->deactivate();
    EXPECT_FALSE(top->is_active());
    EXPECT_EQ(log.heard.back(), (Heard{{bottom, top}, false}));
    // Asleep already, or out of a world: nothing.
    const std::size_t heard = log.heard.size();
    bottom->deactivate();
    world->remove_body(far);
    far->activate();
    EXPECT_EQ(log.heard.size(), heard);
    EXPECT_FALSE(far->is_active());
}

// A body that comes in where an island sleeps wakes it at once, before
// any step; one that comes in on its own wakes nothing. Put back to sleep
// at once, the joined island stays asleep through the steps.
TEST_F(KitIslands, ABodyComingInWakesTheSleepingIslandItReaches) {
    RigidBody* resting = box_at(0.0f, 0.5f);
    settle();
    log.heard.clear();

    box_at(5.0f, 3.0f);
    EXPECT_TRUE(log.heard.empty());
    EXPECT_FALSE(resting->is_active());

    RigidBody* dropped = box_at(0.0f, 1.5f);
    EXPECT_TRUE(resting->is_active());
    EXPECT_EQ(log.heard, (std::vector<Heard>{{{resting, dropped}, true}}));

    dropped->deactivate();
    EXPECT_FALSE(resting->is_active());
    for (int i = 0; i < 30; ++i) world->step(1.0f / 60.0f);
    EXPECT_FALSE(resting->is_active());
    EXPECT_FALSE(dropped->is_active());
}

// A joint makes one island of two far apart: waking one wakes the other.
// An island with a body that never sleeps cannot be put to sleep.
TEST_F(KitIslands, AJointJoinsIslandsAndANeverSleepingBodyKeepsItsIslandAwake) {
    RigidBody* a = box_at(0.0f, 0.5f);
    RigidBody* b = box_at(10.0f, 0.5f);
    settle();
    Constraint* joint =
        Constraint::ball_and_socket(a, b, {5.0f, 0.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(joint, nullptr);
    world->add_constraint(joint);
    EXPECT_EQ(island(a), (Bodies{a, b}));
    EXPECT_FALSE(a->is_active()) << "two sleeping islands joined stay asleep";
    log.heard.clear();
    a->activate();
    EXPECT_TRUE(b->is_active());
    EXPECT_EQ(log.heard, (std::vector<Heard>{{{a, b}, true}}));

    b->set_never_deactivate(true);
    a->deactivate();
    EXPECT_TRUE(a->is_active());
    EXPECT_EQ(log.heard.size(), 1u);
    world->remove_constraint(joint);
    release(joint);
}

// A world that went forgets its listeners; taking one out of it then does
// nothing. A listener taken out hears nothing more.
TEST_F(KitIslands, ListenersGoWithTheirWorld) {
    RigidBody* box = box_at(0.0f, 0.5f);
    settle();
    remove_island_listener(world, &log);
    log.heard.clear();
    box->activate();
    EXPECT_TRUE(log.heard.empty());

    World* other = World::create({});
    IslandLog gone;
    add_island_listener(*other, &gone);
    release(other);
    remove_island_listener(other, &gone);
    add_island_listener(*world, &log);
}

}  // namespace
}  // namespace kvr::rigid_body
