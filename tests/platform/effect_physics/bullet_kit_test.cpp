#include "platform/effect_physics/bullet_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvr::platform {
namespace {

namespace kit = effect_kit;

// A kit scene with a static box whose top is at z = 0.
class KitScenes : public ::testing::Test {
protected:
    KitScenes() {
        kit::ActorDesc floor;
        floor.global_pose.m[3][2] = -1.0f;
        floor.shapes.resize(1);
        floor.shapes[0].type = kit::box;
        floor.shapes[0].dimensions = {10, 10, 1};
        scene->create_actor(floor);
    }
    ~KitScenes() override { effects.release_sdk(sdk); }

    kit::Kit& effects = bullet_effect_kit();
    kit::Sdk* sdk = effects.create_sdk(kit::sdk_version, nullptr, kit::HardwareDesc{});
    kit::Scene* scene = sdk->create_scene(kit::SceneDesc{});
};

TEST_F(KitScenes, TheRuntimeStartsOnlyForItsVersionAndFindsNoHardware) {
    EXPECT_EQ(effects.create_sdk(0x02020000, nullptr, kit::HardwareDesc{}), nullptr);
    EXPECT_EQ(sdk->hardware_version(), 0);
    EXPECT_EQ(scene->actor_count(), 1u);
}

TEST_F(KitScenes, FluidParticlesFallBounceOnTheShapesAndExpire) {
    kit::FluidDesc desc;
    desc.max_particles = 8;
    desc.particle_life = 2.0f;
    desc.restitution = 0.0f;
    const Vector3 start[] = {{0, 0, 0.5f}, {20, 0, 0.5f}};
    desc.initial = {2, start, nullptr, nullptr};
    kit::Fluid* fluid = scene->create_fluid(desc);
    std::vector<Vector3> positions(8);
    std::uint32_t count = 0;
    fluid->set_particle_write_buffers({8, positions.data(), nullptr, nullptr, &count});
    for (int i = 0; i < 30; ++i) scene->simulate(1.0f / 30.0f);
    ASSERT_EQ(count, 2u);
    EXPECT_NEAR(positions[0].z, 0.03f, 0.03f) << "resting on the box, clear of its margin";
    EXPECT_LT(positions[1].z, -1.0f) << "nothing below it";

    kit::EmitterDesc emitter;
    emitter.rate = 60.0f;
    emitter.life = 10.0f;
    emitter.pose.m[3][2] = 3.0f;
    fluid->create_emitter(emitter);
    scene->simulate(0.05f);
    EXPECT_EQ(count, 5u) << "three emitted in 1/20 s";
    for (int i = 0; i < 40; ++i) scene->simulate(1.0f / 30.0f);
    EXPECT_EQ(count, 8u) << "no more than the fluid holds";
    scene->release_fluid(fluid);
}

TEST_F(KitScenes, ContactsOfNotifyingGroupsReachTheReportAtTheFetch) {
    struct Report final : kit::ContactReport {
        void on_contact_notify(kit::ContactPair& pair, std::uint32_t events) override {
            ++calls;
            EXPECT_EQ(events, kit::notify_on_touch);
            EXPECT_GT(pair.point_count, 0u);
        }
        int calls = 0;
    } report;
    scene->set_user_contact_report(&report);
    kit::BodyDesc body;
    kit::ActorDesc ball;
    ball.body = &body;
    ball.group = 3;
    ball.global_pose.m[3][2] = 0.05f;
    ball.shapes.resize(1);
    ball.shapes[0].radius = 0.1f;
    kit::Actor* dropped = scene->create_actor(ball);
    scene->simulate(1.0f / 30.0f);
    scene->fetch_results(1, true, nullptr);
    EXPECT_EQ(report.calls, 0) << "the pair does not notify";
    scene->set_actor_group_pair_flags(3, 0, kit::pair_notify);
    scene->simulate(1.0f / 30.0f);
    EXPECT_EQ(report.calls, 0) << "not before the fetch";
    scene->fetch_results(1, true, nullptr);
    EXPECT_EQ(report.calls, 1);
    scene->set_actor_group_pair_flags(3, 0, kit::pair_ignore);
    for (int i = 0; i < 30; ++i) scene->simulate(1.0f / 30.0f);
    EXPECT_LT(dropped->global_position().z, -1.0f) << "an ignored pair does not collide";
}

}  // namespace
}  // namespace kvr::platform
