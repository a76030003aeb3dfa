#include "platform/rigid_body/kit_islands.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/rigid_body/kit_base.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr::rigid_body {
namespace {

struct IslandLog final : IslandActivationListener {
    std::vector<std::pair<const RigidBody*, bool>> heard;
    void island_activated(const RigidBody& island) override { heard.emplace_back(&island, true); }
    void island_deactivated(const RigidBody& island) override { heard.emplace_back(&island, false); }
};

class KitIslands : public ::testing::Test {
protected:
    KitIslands() { start(); }
    ~KitIslands() override { stop(); }

    // A unit box of 10 kg at that height.
    static RigidBody* box_at(float z) {
        BoxShape* shape = BoxShape::create({0.5f, 0.5f, 0.5f, 0});
        RigidBodyInfo info;
        info.shape = shape;
        info.position = {0.0f, 0.0f, z, 0.0f};
        info.mass = 10.0f;
        const float i = 10.0f / 6.0f;
        info.inertia[0] = {i, 0, 0, 0};
        info.inertia[1] = {0, i, 0, 0};
        info.inertia[2] = {0, 0, i, 0};
        RigidBody* body = RigidBody::create(info);
        shape->remove_reference();
        return body;
    }
};

TEST_F(KitIslands, ABodyComingInAwakeIsHeardAtOnceAndItsSleepAfterAStep) {
    World* world = World::create({});
    IslandLog log;
    add_island_listener(*world, &log);

    PlaneShape* plane = PlaneShape::create({0, 0, 1, 0}, 0.0f);
    RigidBodyInfo fixed;
    fixed.shape = plane;
    fixed.motion_type = MotionType::fixed;
    RigidBody* ground = RigidBody::create(fixed);
    plane->remove_reference();
    world->add_body(ground);
    EXPECT_TRUE(log.heard.empty()) << "fixed bodies are never islands";

    RigidBody* box = box_at(0.5f);
    world->add_body(box);
    ASSERT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(log.heard[0], std::make_pair(static_cast<const RigidBody*>(box), true));

    for (int i = 0; i < 600 && box->is_active(); ++i) world->step(1.0f / 60.0f);
    ASSERT_FALSE(box->is_active());
    EXPECT_EQ(log.heard.back(), std::make_pair(static_cast<const RigidBody*>(box), false));

    // Taken out, the listener hears nothing more; a world that went
    // forgets its listeners, and taking one out of it then does nothing.
    remove_island_listener(world, &log);
    const std::size_t heard = log.heard.size();
    RigidBody* second = box_at(3.0f);
    world->add_body(second);
    EXPECT_EQ(log.heard.size(), heard);
    add_island_listener(*world, &log);
    release(second);
    release(box);
    release(ground);
    release(world);
    remove_island_listener(world, &log);
}

}  // namespace
}  // namespace kvr::rigid_body
