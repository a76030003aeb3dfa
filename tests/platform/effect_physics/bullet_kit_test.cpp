#include "platform/effect_physics/bullet_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/failing_file_layer.h"
#include "support/scoped_layer.h"
#include "support/temp_dir.h"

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

// The kit's fluid records: position, velocity, life, density.
struct Record {
    Vector3 position;
    Vector3 velocity;
    float life;
    float density;
};

kit::FluidWriteBuffers buffers_for(std::vector<Record>& records, std::uint32_t& count) {
    kit::FluidWriteBuffers buffers;
    buffers.capacity = static_cast<std::uint32_t>(records.size());
    buffers.stride = sizeof(Record);
    buffers.positions = &records[0].position;
    buffers.velocities = &records[0].velocity;
    buffers.lives = &records[0].life;
    buffers.densities = &records[0].density;
    buffers.count = &count;
    return buffers;
}

TEST_F(KitScenes, FluidParticlesFallBounceOnTheShapesAndExpire) {
    kit::FluidDesc desc;
    desc.max_particles = 8;
    desc.particle_life = 2.0f;
    desc.static_collision_restitution = 0.0f;
    desc.simulation_method = kit::no_particle_interaction;
    const Vector3 start[] = {{0, 0, 0.5f}, {20, 0, 0.5f}};
    desc.initial = {2, start, nullptr, nullptr};
    std::vector<Record> records(8);
    std::uint32_t count = 0;
    desc.write = buffers_for(records, count);
    kit::Fluid* fluid = scene->create_fluid(desc);
    for (int i = 0; i < 30; ++i) scene->simulate(1.0f / 30.0f);
    ASSERT_EQ(count, 2u);
    EXPECT_NEAR(records[0].position.z, 0.03f, 0.03f) << "resting on the box, clear of its margin";
    EXPECT_LT(records[1].position.z, -1.0f) << "nothing below it";
    EXPECT_NEAR(records[0].life, 1.0f, 1e-3f);
    EXPECT_EQ(records[0].density, 1000.0f) << "particles without interaction are at rest density";

    kit::EmitterDesc emitter;
    emitter.rate = 60.0f;
    emitter.particle_lifetime = 10.0f;
    emitter.relative_pose.m[3][2] = 3.0f;
    emitter.max_particles = 5;
    fluid->create_emitter(emitter);
    scene->simulate(0.05f);
    EXPECT_EQ(count, 5u) << "three emitted in 1/20 s";
    for (int i = 0; i < 40; ++i) scene->simulate(1.0f / 30.0f);
    EXPECT_EQ(count, 5u) << "the first two expired; the emitter keeps no more than its 5 alive";
    scene->release_fluid(fluid);
}

// A grid of 3 x 4 points 1 m apart, its rows z = 2 and 3 at 1 m, the others
// at 0, stood up as landscapes are (its height axis y along the scene's z,
// its z along -y) with grid point (0, 0) at (20, 0, 0): drops land on its
// surface, low or high. Grids that are none, or a moving one, make no
// actor.
TEST_F(KitScenes, HeightFieldsStandWhereTheirPointsAreAndRefuseWhatIsNoGrid) {
    kit::ActorDesc ground;
    ground.global_pose.m[1][1] = 0.0f;
    ground.global_pose.m[1][2] = 1.0f;
    ground.global_pose.m[2][1] = -1.0f;
    ground.global_pose.m[2][2] = 0.0f;
    ground.global_pose.m[3][0] = 20.0f;
    ground.shapes.resize(1);
    kit::ShapeDesc& grid = ground.shapes[0];
    grid.type = kit::height_field;
    grid.columns = 3;
    grid.rows = 4;
    grid.spacing = {1.0f, 0.0f, 1.0f};
    grid.heights =
        std::make_shared<std::vector<float>>(std::vector<float>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1});
    kit::Actor* actor = scene->create_actor(ground);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->shape(0)->type(), kit::height_field);

    kit::FluidDesc desc;
    desc.max_particles = 4;
    desc.particle_life = 5.0f;
    desc.static_collision_restitution = 0.0f;
    desc.static_collision_adhesion = 1.0f;
    desc.simulation_method = kit::no_particle_interaction;
    const Vector3 start[] = {{20.5f, -0.5f, 3.0f}, {21.5f, -2.5f, 3.0f}, {25.0f, -1.0f, 3.0f}};
    desc.initial = {3, start, nullptr, nullptr};
    std::vector<Record> records(4);
    std::uint32_t count = 0;
    desc.write = buffers_for(records, count);
    scene->create_fluid(desc);
    for (int i = 0; i < 45; ++i) scene->simulate(1.0f / 30.0f);
    ASSERT_EQ(count, 3u);
    EXPECT_NEAR(records[0].position.z, 0.03f, 0.03f) << "the low rows, clear of the margin";
    EXPECT_NEAR(records[1].position.z, 1.03f, 0.03f) << "the high rows, towards -y";
    EXPECT_LT(records[2].position.z, -1.0f) << "past the grid";

    const auto refused = [&](auto change) {
        kit::ActorDesc copy = ground;
        change(copy);
        return scene->create_actor(copy) == nullptr;
    };
    EXPECT_TRUE(refused([](kit::ActorDesc& d) { d.shapes[0].rows = 1; }));
    EXPECT_TRUE(refused([](kit::ActorDesc& d) { d.shapes[0].columns = 4; }));
    EXPECT_TRUE(refused([](kit::ActorDesc& d) { d.shapes[0].spacing.z = 0.0f; }));
    EXPECT_TRUE(refused([](kit::ActorDesc& d) { d.shapes[0].heights = nullptr; }));
    EXPECT_TRUE(refused([](kit::ActorDesc& d) {
        d.shapes[0].heights = std::make_shared<std::vector<float>>(std::vector<float>(12, std::nanf("")));
    }));
    kit::BodyDesc moving;
    EXPECT_TRUE(refused([&](kit::ActorDesc& d) { d.body = &moving; }));
}

TEST_F(KitScenes, EmittersPlaceTheirParticlesOnTheirShapeAndRefuseUnknownKinds) {
    kit::FluidDesc desc;
    desc.simulation_method = kit::no_particle_interaction;
    std::vector<Record> records(200);
    std::uint32_t count = 0;
    desc.write = buffers_for(records, count);
    kit::Fluid* fluid = scene->create_fluid(desc);
    kit::EmitterDesc bad;
    bad.shape = 3;
    EXPECT_EQ(fluid->create_emitter(bad), nullptr);

    kit::EmitterDesc emitter;
    emitter.shape = kit::ellipse;
    emitter.dimension_x = 0.5f;
    emitter.dimension_y = 0.2f;
    emitter.rate = 1000.0f;
    emitter.velocity_magnitude = 2.0f;
    emitter.relative_pose.m[3][2] = 5.0f;
    ASSERT_NE(fluid->create_emitter(emitter), nullptr);
    scene->simulate(0.1f);
    ASSERT_GT(count, 50u);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Vector3& p = records[i].position;
        const float x = p.x / 0.5f;
        const float y = p.y / 0.2f;
        EXPECT_LE(x * x + y * y, 1.0001f) << "inside the ellipse";
        EXPECT_GT(records[i].velocity.z, 0.9f) << "along the emitter's z axis, under gravity";
    }
    scene->release_fluid(fluid);
}

TEST_F(KitScenes, AnInteractingFluidPoolsOnTheFloorInsteadOfCollapsing) {
    // 100 particles dropped onto one spot: pressure spreads them out.
    for (const auto method : {kit::no_particle_interaction, kit::sph}) {
        kit::FluidDesc desc;
        desc.simulation_method = method;
        desc.particle_life = 100.0f;
        desc.static_collision_restitution = 0.0f;
        std::vector<Vector3> start;
        for (int i = 0; i < 100; ++i) start.push_back({0.001f * static_cast<float>(i % 7), 0.001f * static_cast<float>(i % 5), 0.2f});
        desc.initial = {100, start.data(), nullptr, nullptr};
        std::vector<Record> records(100);
        std::uint32_t count = 0;
        desc.write = buffers_for(records, count);
        kit::Fluid* fluid = scene->create_fluid(desc);
        for (int i = 0; i < 60; ++i) scene->simulate(1.0f / 60.0f);
        ASSERT_EQ(count, 100u);
        float spread = 0.0f;
        for (const Record& r : records) spread = std::max(spread, std::hypot(r.position.x, r.position.y));
        if (method == kit::sph) {
            EXPECT_GT(spread, 0.05f) << "spread out";
            float densest = 0.0f;
            for (const Record& r : records) densest = std::max(densest, r.density);
            EXPECT_GT(densest, 0.0f) << "neighbours within the kernel count";
        } else {
            EXPECT_LT(spread, 0.01f) << "without interaction they stay where they fell";
        }
        scene->release_fluid(fluid);
    }
}

TEST_F(KitScenes, DynamicActorsTakeTheirMaterialAndFallAsleep) {
    const std::uint16_t bouncy = scene->create_material(0.9f, 0.5f, 0.5f);
    auto drop = [&](std::uint16_t material, float x) {
        kit::BodyDesc body;
        body.sleep_linear_velocity = 0.2f;
        body.sleep_angular_velocity = 0.2f;
        kit::ActorDesc ball;
        ball.body = &body;
        ball.global_pose.m[3][0] = x;
        ball.global_pose.m[3][2] = 1.0f;
        ball.shapes.resize(1);
        ball.shapes[0].radius = 0.1f;
        ball.shapes[0].material_index = material;
        return scene->create_actor(ball);
    };
    kit::Actor* dull = drop(0, -2.0f);
    kit::Actor* lively = drop(bouncy, 2.0f);
    float highest_after_bounce = 0.0f;
    bool fell = false;
    for (int i = 0; i < 60; ++i) {
        scene->simulate(1.0f / 60.0f);
        if (lively->global_position().z < 0.2f) fell = true;
        if (fell) highest_after_bounce = std::max(highest_after_bounce, lively->global_position().z);
    }
    EXPECT_GT(highest_after_bounce, 0.5f) << "bounced back up";
    for (int i = 0; i < 600; ++i) scene->simulate(1.0f / 60.0f);
    EXPECT_NEAR(dull->global_position().z, 0.1f, 0.02f);
    EXPECT_TRUE(dull->is_sleeping());
}

// More pairs in contact than a scene pools (1,024): those beyond it collide
// all the same.
TEST_F(KitScenes, BallsBeyondThePooledPairsLandLikeTheOthers) {
    kit::BodyDesc body;
    std::vector<kit::Actor*> balls;
    for (int i = 0; i < 1200; ++i) {
        kit::ActorDesc ball;
        ball.body = &body;
        ball.global_pose.m[3][0] = -4.875f + 0.25f * static_cast<float>(i % 40);
        ball.global_pose.m[3][1] = -3.75f + 0.25f * static_cast<float>(i / 40);
        ball.global_pose.m[3][2] = 0.3f;
        ball.shapes.resize(1);
        ball.shapes[0].radius = 0.1f;
        balls.push_back(scene->create_actor(ball));
    }
    for (int i = 0; i < 60; ++i) scene->simulate(1.0f / 60.0f);
    const auto resting = std::count_if(balls.begin(), balls.end(), [](kit::Actor* ball) {
        return std::abs(ball->global_position().z - 0.1f) < 0.02f;
    });
    EXPECT_EQ(resting, 1200);
}

TEST(BulletKit, EmulatedHardwareIsFoundOnlyWhenAskedFor) {
    kit::Kit& effects = bullet_effect_kit();
    kit::HardwareDesc hardware;
    hardware.emulated = true;
    kit::Sdk* sdk = effects.create_sdk(kit::sdk_version, nullptr, hardware);
    ASSERT_NE(sdk, nullptr);
    EXPECT_NE(sdk->hardware_version(), 0);
    effects.release_sdk(sdk);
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

// The report may end what the scene still has to tell: an actor released in
// one call is named in no later one, and a report taken away hears no more.
TEST_F(KitScenes, AReportThatEndsActorsOrItselfHearsNothingOfThemAfter) {
    struct Report final : kit::ContactReport {
        void on_contact_notify(kit::ContactPair& pair, std::uint32_t) override {
            for (kit::Actor* actor : pair.actors) {
                EXPECT_TRUE(std::find(released.begin(), released.end(), actor) == released.end())
                    << "a released actor is told of";
            }
            ++calls;
            if (calls > 1) return;
            if (unset) {
                scene->set_user_contact_report(nullptr);
                return;
            }
            for (kit::Actor* ball : balls) scene->release_actor(ball);
            released.insert(released.end(), balls.begin(), balls.end());
        }
        kit::Scene* scene = nullptr;
        std::vector<kit::Actor*> balls;
        std::vector<kit::Actor*> released;
        bool unset = false;
        int calls = 0;
    };
    for (const bool unset : {false, true}) {
        Report report;
        report.scene = scene;
        report.unset = unset;
        scene->set_user_contact_report(&report);
        scene->set_actor_group_pair_flags(3, 0, kit::pair_notify);
        kit::BodyDesc body;
        for (int i = 0; i < 4; ++i) {
            kit::ActorDesc ball;
            ball.body = &body;
            ball.group = 3;
            ball.global_pose.m[3][0] = static_cast<float>(i);
            ball.global_pose.m[3][2] = 0.05f;
            ball.shapes.resize(1);
            ball.shapes[0].radius = 0.1f;
            report.balls.push_back(scene->create_actor(ball));
        }
        scene->simulate(1.0f / 30.0f);
        // Released between the step and its fetch: never told of.
        scene->release_actor(report.balls[0]);
        report.released = {report.balls[0]};
        report.balls.erase(report.balls.begin());
        scene->fetch_results(1, true, nullptr);
        EXPECT_EQ(report.calls, 1) << (unset ? "the report was taken away" : "every ball is gone");
        scene->set_user_contact_report(nullptr);
        if (unset) {
            for (kit::Actor* ball : report.balls) scene->release_actor(ball);
        }
        EXPECT_EQ(scene->actor_count(), 1u);
    }
}

// A step of any length is bounded as the runtime bounds it (at most its
// iterations of the longest step): a huge frame time moves nothing to
// infinity and leaves the scene stepping after it.
TEST_F(KitScenes, AHugeStepIsBoundedAndTheSceneStepsOnAfterIt) {
    kit::BodyDesc body;
    kit::ActorDesc ball;
    ball.body = &body;
    ball.global_pose.m[3][0] = 20.0f;
    ball.shapes.resize(1);
    ball.shapes[0].radius = 0.1f;
    kit::Actor* falling = scene->create_actor(ball);
    kit::FluidDesc desc;
    desc.max_particles = 8;
    desc.particle_life = 1.0e6f;
    const Vector3 start[] = {{0, 0, 0.5f}, {0.02f, 0, 0.5f}, {20, 0, 0.5f}};
    desc.initial = {3, start, nullptr, nullptr};
    std::vector<Record> records(8);
    std::uint32_t count = 0;
    desc.write = buffers_for(records, count);
    kit::Fluid* fluid = scene->create_fluid(desc);
    scene->simulate(std::numeric_limits<float>::max());
    const float z = falling->global_position().z;
    EXPECT_TRUE(std::isfinite(z));
    EXPECT_GT(z, -2.0f) << "no more than 8 steps of 1/60 s";
    for (int i = 0; i < 30; ++i) scene->simulate(1.0f / 60.0f);
    EXPECT_LT(falling->global_position().z, z - 0.5f) << "still falling";
    ASSERT_EQ(count, 3u);
    for (const Record& r : records) {
        if (&r - records.data() >= 3) break;
        EXPECT_TRUE(std::isfinite(r.position.x) && std::isfinite(r.position.y) &&
                    std::isfinite(r.position.z));
        EXPECT_TRUE(std::isfinite(r.velocity.z));
    }
    EXPECT_GT(records[2].position.z, -2.0f) << "the particle fell as far as the ball at most";
    scene->release_fluid(fluid);
}

// A fluid's numbers come from effect files: the largest finite ones (of
// either sign) keep every particle finite, or drop it, never write NaN.
TEST_F(KitScenes, ExtremeFluidNumbersNeverMakeAParticleNotFinite) {
    constexpr float most = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        void (*set)(kit::FluidDesc&);
    };
    const Case cases[] = {
        {"stiffness", [](kit::FluidDesc& d) { d.stiffness = most; }},
        {"viscosity", [](kit::FluidDesc& d) { d.viscosity = most; }},
        {"damping", [](kit::FluidDesc& d) { d.damping = most; }},
        {"negative damping", [](kit::FluidDesc& d) { d.damping = -most; }},
        {"acceleration",
         [](kit::FluidDesc& d) {
             d.external_acceleration = {0, 0, -most};
         }},
        {"restitution", [](kit::FluidDesc& d) { d.static_collision_restitution = most; }},
        {"negative restitution", [](kit::FluidDesc& d) { d.static_collision_restitution = -most; }},
    };
    for (const Case& c : cases) {
        for (const auto method : {kit::sph, kit::no_particle_interaction}) {
            SCOPED_TRACE(std::string(c.name) + (method == kit::sph ? " interacting" : " apart"));
            kit::FluidDesc desc;
            desc.max_particles = 8;
            desc.particle_life = 100.0f;
            desc.simulation_method = method;
            c.set(desc);
            const Vector3 start[] = {{0, 0, 0.3f}, {0.01f, 0, 0.3f}, {0, 0.01f, 0.3f}, {0.01f, 0.01f, 0.31f}};
            desc.initial = {4, start, nullptr, nullptr};
            std::vector<Record> records(8);
            std::uint32_t count = 0;
            desc.write = buffers_for(records, count);
            kit::Fluid* fluid = scene->create_fluid(desc);
            for (int i = 0; i < 60; ++i) scene->simulate(1.0f / 60.0f);
            for (std::uint32_t i = 0; i < count; ++i) {
                const Record& r = records[i];
                EXPECT_TRUE(std::isfinite(r.position.x) && std::isfinite(r.position.y) &&
                            std::isfinite(r.position.z) && std::isfinite(r.velocity.x) &&
                            std::isfinite(r.velocity.y) && std::isfinite(r.velocity.z) &&
                            std::isfinite(r.density))
                    << "particle " << i;
            }
            scene->release_fluid(fluid);
        }
    }
}

// The dump is written whole or not at all: a full disk or a missing folder
// answers false and leaves the old dump as it was.
TEST_F(KitScenes, ADumpThatCannotBeWrittenWhollyAnswersFalseAndKeepsTheOldOne) {
    const test::TempDir dir;
    const std::string old_dump = dir.write("scene.cdb", "the old dump");
    for (const bool binary : {true, false}) {
        {
            test::FailingFileLayer full(ENOSPC, 4);
            test::ScopedLayer<platform::FileLayer> scope(platform::install_file_layer, &full);
            EXPECT_FALSE(sdk->core_dump(old_dump.c_str(), binary));
        }
        std::ifstream in(old_dump, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old dump");
        EXPECT_FALSE(sdk->core_dump(dir.file("no_such_folder/dump.cdb").c_str(), binary));
    }
    EXPECT_TRUE(sdk->core_dump(old_dump.c_str(), false));
    std::ifstream in(old_dump, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).rfind("scene actors 1 fluids 0\n", 0), 0u);
}

// A shape's sizes come from effect files: one that is not finite, or past
// what Bullet's arithmetic holds (1,000 km), makes no actor, and the scene
// goes on as before.
TEST_F(KitScenes, ShapesOfSizesBeyondTheSceneMakeNoActor) {
    constexpr float most = std::numeric_limits<float>::max();
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::int32_t type;
        float radius;
        Vector3 half;
        float height;
    };
    const Case cases[] = {
        {"sphere of infinite radius", kit::sphere, inf, {}, 0},
        {"sphere of the largest radius", kit::sphere, most, {}, 0},
        {"sphere of 2,000 km", kit::sphere, 2.0e6f, {}, 0},
        {"box not finite", kit::box, 0, {1, nan, 1}, 0},
        {"box of the largest size", kit::box, 0, {1, 1, most}, 0},
        {"capsule of the largest radius", kit::capsule, most, {}, 1},
        {"capsule not finite", kit::capsule, 1, {}, nan},
        {"capsule of infinite height", kit::capsule, 1, {}, inf},
    };
    kit::BodyDesc body;
    kit::ActorDesc ball;
    ball.body = &body;
    ball.global_pose.m[3][2] = 2.0f;
    ball.shapes.resize(1);
    ball.shapes[0].radius = 0.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ActorDesc odd;
        odd.body = &body;
        odd.global_pose.m[3][1] = 50.0f;
        odd.shapes.resize(1);
        odd.shapes[0].type = c.type;
        odd.shapes[0].radius = c.radius;
        odd.shapes[0].dimensions = c.half;
        odd.shapes[0].height = c.height;
        EXPECT_EQ(scene->create_actor(odd), nullptr);
        kit::Actor* falling = scene->create_actor(ball);
        for (int i = 0; i < 30; ++i) scene->simulate(1.0f / 60.0f);
        const float z = falling->global_position().z;
        EXPECT_TRUE(z > 0.0f && z < 1.0f) << z;
        scene->release_actor(falling);
    }
    // A big one stands.
    kit::ActorDesc big;
    big.shapes.resize(1);
    big.shapes[0].type = kit::box;
    big.shapes[0].dimensions = {1.0e5f, 1.0e5f, 1.0f};
    EXPECT_NE(scene->create_actor(big), nullptr);
}

// A moving body's numbers come from effect files too: a mass whose weight
// or inertia Bullet cannot hold, or a speed, damping or place that is not
// finite, makes no actor; the balls beside it rest as before.
TEST_F(KitScenes, BodiesBulletCannotHoldMakeNoActor) {
    constexpr float most = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        void (*set)(kit::ActorDesc&, kit::BodyDesc&);
    };
    const Case cases[] = {
        {"the largest mass", [](kit::ActorDesc&, kit::BodyDesc& b) { b.mass = most; }},
        {"a mass near nothing", [](kit::ActorDesc&, kit::BodyDesc& b) { b.mass = 1e-38f; }},
        {"a denormal mass", [](kit::ActorDesc&, kit::BodyDesc& b) { b.mass = 1e-45f; }},
        {"a speed not finite",
         [](kit::ActorDesc&, kit::BodyDesc& b) {
             b.linear_velocity = {inf, 0, 0};
         }},
        {"a spin not finite",
         [](kit::ActorDesc&, kit::BodyDesc& b) {
             b.angular_velocity = {std::nanf(""), 0, 0};
         }},
        {"a damping not finite", [](kit::ActorDesc&, kit::BodyDesc& b) { b.linear_damping = std::nanf(""); }},
        {"a sphere too small to turn",
         [](kit::ActorDesc& a, kit::BodyDesc&) { a.shapes[0].radius = 1e-20f; }},
    };
    kit::BodyDesc body;
    kit::ActorDesc ball;
    ball.body = &body;
    ball.global_pose.m[3][2] = 0.3f;
    ball.shapes.resize(1);
    ball.shapes[0].radius = 0.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::BodyDesc odd_body;
        kit::ActorDesc odd = ball;
        odd.body = &odd_body;
        odd.global_pose.m[3][2] = 0.5f;
        c.set(odd, odd_body);
        kit::Actor* made = scene->create_actor(odd);
        EXPECT_EQ(made, nullptr);
        kit::Actor* resting = scene->create_actor(ball);
        for (int i = 0; i < 60; ++i) scene->simulate(1.0f / 60.0f);
        EXPECT_NEAR(resting->global_position().z, 0.1f, 0.02f);
        if (made != nullptr) scene->release_actor(made);
        scene->release_actor(resting);
    }
    // The light and the heavy within reason fall as any other.
    for (const float mass : {1e-3f, 1e6f}) {
        kit::BodyDesc weighed;
        weighed.mass = mass;
        kit::ActorDesc dropped = ball;
        dropped.body = &weighed;
        kit::Actor* made = scene->create_actor(dropped);
        ASSERT_NE(made, nullptr) << mass;
        for (int i = 0; i < 60; ++i) scene->simulate(1.0f / 60.0f);
        EXPECT_NEAR(made->global_position().z, 0.1f, 0.02f) << mass;
        scene->release_actor(made);
    }
}

// A material table holds 65,535 besides the default (0): past that, a new
// material is the default, left as it is, and a released index is taken
// again.
TEST_F(KitScenes, AFullMaterialTableAnswersTheDefault) {
    std::set<std::uint16_t> made;
    for (int i = 0; i < 65535; ++i) made.insert(scene->create_material(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(made.size(), 65535u);
    EXPECT_EQ(made.count(0), 0u);
    EXPECT_EQ(scene->create_material(1.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(scene->create_material(1.0f, 0.0f, 0.0f), 0) << "and again, without end";
    scene->release_material(7);
    EXPECT_EQ(scene->create_material(0.5f, 0.5f, 0.5f), 7);
}

// Materials come from effect files: a bounce beyond 1 or below 0, or a
// friction below 0, would fling a body away or turn it NaN; they count as
// the nearest the runtime takes (bounce 0 to 1, friction from 0).
TEST_F(KitScenes, MaterialsOutsideTheirRangeActAsTheNearestInside) {
    constexpr float most = std::numeric_limits<float>::max();
    struct Case {
        float restitution;
        float friction;
    };
    const Case cases[] = {{most, 0.5f}, {1.0e10f, 0.5f}, {-most, 0.5f}, {0.5f, -most}, {0.5f, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.restitution) + " " + std::to_string(c.friction));
        const std::uint16_t material = scene->create_material(c.restitution, c.friction, c.friction);
        kit::BodyDesc body;
        kit::ActorDesc dropped;
        dropped.body = &body;
        dropped.global_pose.m[3][0] = 0.05f;
        dropped.global_pose.m[3][2] = 0.5f;
        dropped.shapes.resize(1);
        dropped.shapes[0].radius = 0.1f;
        dropped.shapes[0].material_index = material;
        kit::Actor* made = scene->create_actor(dropped);
        kit::ActorDesc ball = dropped;
        ball.global_pose.m[3][0] = 0.0f;
        ball.global_pose.m[3][2] = 0.1f;
        ball.shapes[0].material_index = 0;
        kit::Actor* resting = scene->create_actor(ball);
        float highest = 0.0f;
        for (int i = 0; i < 60; ++i) {
            scene->simulate(1.0f / 60.0f);
            highest = std::max(highest, made->global_position().z);
        }
        const Vector3 p = made->global_position();
        EXPECT_TRUE(std::abs(p.x) < 5.0f && std::abs(p.y) < 5.0f && p.z > -0.5f)
            << p.x << " " << p.y << " " << p.z;
        EXPECT_LE(highest, 0.6f) << "a bounce gives back no more than the fall";
        EXPECT_NEAR(resting->global_position().z, 0.1f, 0.02f);
        EXPECT_LT(std::abs(resting->global_position().x), 1.0f);
        scene->release_actor(made);
        scene->release_actor(resting);
        scene->release_material(material);
    }
}

}  // namespace
}  // namespace kvr::platform
