#include "effects/particles/mini_physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "effects/effect_test_support.h"
#include "effects/particles/world_space_updaters.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using EffectClasses::MiniPhysicsUpdater;
using EffectClasses::ParticleEffect;

MiniPhysicsShape floor_disk(float radius = 100.0f) {
    MiniPhysicsShape disk;
    disk.normal = {0, 0, 1};
    disk.radius = radius;
    disk.radius_squared = radius * radius;
    return disk;
}

TEST(MiniPhysicsShape, OverlapIsNearTheCentreAndNotFarInFront) {
    const MiniPhysicsShape disk = floor_disk(10.0f);
    struct Case {
        Vector3 p;
        float r;
        bool near;
    };
    const Case cases[] = {
        {{0, 0, 1}, 2.0f, true},    // just above
        {{0, 0, 2}, 2.0f, false},   // r in front: strict
        {{0, 0, -50}, 2.0f, false}, // far below, outside the ball
        {{11.9f, 0, 0}, 2.0f, true},
        {{12.0f, 0, 0}, 2.0f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(disk.overlaps(c.p, c.r), c.near) << c.p.x << " " << c.p.z;
}

TEST(MiniPhysicsShape, BouncePushesOutAndReflectsOnlyWhatHeadsIn) {
    const MiniPhysicsShape disk = floor_disk();
    Vector3 p{0, 0, 2};
    Vector3 v{10, 0, -20};
    Vector3 normal;
    EXPECT_TRUE(disk.bounce(p, 5.0f, v, &normal));
    // The contact lies along the velocity; the particle lands 10 above it.
    EXPECT_FLOAT_EQ(p.z, 10.0f);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_EQ(v, (Vector3{10, 0, 20}));
    EXPECT_EQ(normal, (Vector3{0, 0, 1}));
    // Moving away: moved out, not reflected, not counted.
    Vector3 q{0, 0, 1};
    Vector3 away{0, 0, 5};
    EXPECT_FALSE(disk.bounce(q, 5.0f, away, nullptr));
    EXPECT_FLOAT_EQ(q.z, 10.0f);
    EXPECT_EQ(away, (Vector3{0, 0, 5}));
    // Along the plane: neither moved nor reflected.
    Vector3 r{0, 0, 1};
    Vector3 along{5, 0, 0};
    EXPECT_FALSE(disk.bounce(r, 5.0f, along, nullptr));
    EXPECT_EQ(r, (Vector3{0, 0, 1}));
}

// Twice the speed into the plane passes the float range for the largest
// speeds: the reflection stays finite (inf times a zero normal component
// was NaN), at the float range's edge where it lies past it.
TEST(MiniPhysicsShape, TheLargestSpeedsReflectToFiniteVelocities) {
    const float most = std::numeric_limits<float>::max();
    struct Case {
        Vector3 normal;
        Vector3 v;
        Vector3 reflected;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, -most}, {0, 0, most}},
        {{0, 0, 1}, {most, -most, -most}, {most, -most, most}},
        {{0.6f, 0, 0.8f}, {-most, 0, -most}, {0.68f * most, 0, most}},
    };
    for (const Case& c : cases) {
        MiniPhysicsShape disk = floor_disk();
        disk.normal = c.normal;
        Vector3 p{0, 0, 0};
        Vector3 v = c.v;
        EXPECT_TRUE(disk.bounce(p, 5.0f, v, nullptr)) << c.v.x;
        EXPECT_FLOAT_EQ(v.x, c.reflected.x) << c.v.x;
        EXPECT_FLOAT_EQ(v.y, c.reflected.y) << c.v.x;
        EXPECT_FLOAT_EQ(v.z, c.reflected.z) << c.v.x;
    }
}

class MiniPhysics : public EffectTest {
protected:
    static void advance_game(float seconds) { TimerManager::instance().game.advance(seconds); }
    MiniPhysicsWorld world;
};

TEST_F(MiniPhysics, HitsRenewSimilarDisksAndTheOldestGoPastTheCap) {
    world.store_hit({0, 0, 0}, {0, 0, 1}, 1000.0f);
    world.store_hit({500, 0, 0}, {0, 0, 1}, 1000.0f);
    // Near the first, about the same facing: it is renewed at the back.
    world.store_hit({50, 0, 0}, {0, 0.6f, 0.8f}, 1000.0f);
    ASSERT_EQ(world.age_queue().size(), 2u);
    EXPECT_EQ(world.shapes()[world.age_queue().back().first].center, (Vector3{50, 0, 0}));
    // A small object gives a small disk.
    world.store_hit({0, 900, 0}, {0, 0, 1}, 20.0f);
    EXPECT_FLOAT_EQ(world.shapes()[world.age_queue().back().first].radius, 20.0f);
    for (int i = 0; i < 4; ++i) world.store_hit({0, -1000.0f * static_cast<float>(i + 1), 0}, {1, 0, 0}, 1000.0f);
    EXPECT_EQ(world.age_queue().size(), 5u);
    EXPECT_EQ(world.shapes().size(), 5);
    EXPECT_EQ(world.find_similar({500, 0, 0}, {0, 0, 1}), -1) << "the oldest left";
}

// A distance is never below a negative threshold from the file: no hit is
// similar then, however near (squaring the threshold made -100 mean 100).
TEST_F(MiniPhysics, ANegativeSimilarDistanceRenewsNoDisk) {
    world.sampling.similar_position_threshold = -100.0f;
    world.store_hit({0, 0, 0}, {0, 0, 1}, 1000.0f);
    EXPECT_EQ(world.find_similar({1, 0, 0}, {0, 0, 1}), -1);
    world.store_hit({1, 0, 0}, {0, 0, 1}, 1000.0f);
    EXPECT_EQ(world.age_queue().size(), 2u);
}

TEST_F(MiniPhysics, DisksExpireAndTheFirstChoiceAlwaysSamples) {
    world.store_hit({0, 0, 0}, {0, 0, 1}, 1000.0f);
    EXPECT_LT(world.choose_sample(7, 1), 7);
    EXPECT_EQ(world.shapes().size(), 1);
    advance_game(2.5f);
    world.sampling.sample_period = 10;
    int chosen = 0;
    for (int i = 0; i < 1000; ++i) chosen += world.choose_sample(1, 1) != -1 ? 1 : 0;
    EXPECT_EQ(world.shapes().size(), 0) << "older than its life time";
    EXPECT_GT(chosen, 50);
    EXPECT_LT(chosen, 160) << "about one call in ten";
}

// Counts from the file past their sense: a negative cap keeps no disk, and
// a period that times the particle count passes the int range (here to
// exactly 2^32) still chooses a particle or none.
TEST_F(MiniPhysics, ACapBelowZeroAndAHugePeriodStayInBounds) {
    world.sampling.max_objects = -1;
    world.store_hit({0, 0, 0}, {0, 0, 1}, 1000.0f);
    EXPECT_TRUE(world.age_queue().empty());
    EXPECT_EQ(world.shapes().size(), 0);
    world.sampling.sample_period = 1 << 30;
    world.choose_sample(4, 1);
    for (int i = 0; i < 100; ++i) {
        const std::int32_t chosen = world.choose_sample(4, 1);
        EXPECT_TRUE(chosen >= -1 && chosen < 4) << chosen;
    }
}

// A particle's ray reaches past its step by its radius and ray length: 1e30
// walked a height field's cells without end (the data sweep's hang). Lengths
// past a kilometre, or below 0, are refused and keep the default.
TEST(MiniPhysicsParameters, RayLengthsOutsideAKilometreAreRefused) {
    XMLParser document;
    ASSERT_TRUE(
        document.parse_memory("<mini_physics radius='1e30' ray_length='-5' ray_backstep='1e30' "
                              "disk_radius='nan' sphere_cast_radius='1e30'/>"));
    MiniPhysicsResponse response;
    MiniPhysicsSampling sampling;
    const MiniPhysicsResponse response_defaults = response;
    const MiniPhysicsSampling sampling_defaults = sampling;
    testing::internal::CaptureStderr();
    response.load(document.root);
    sampling.load(document.root);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(response.radius, response_defaults.radius);
    EXPECT_EQ(sampling.ray_length, sampling_defaults.ray_length);
    EXPECT_EQ(sampling.ray_backstep, sampling_defaults.ray_backstep);
    EXPECT_EQ(sampling.disk_radius, sampling_defaults.disk_radius);
    EXPECT_FALSE(sampling.sphere_cast);
    EXPECT_NE(said.find("radius=\"1e30\" is outside 0 to 100000"), std::string::npos) << said;
    EXPECT_NE(said.find("ray_length=\"-5\" is outside 0 to 100000"), std::string::npos) << said;
}

TEST_F(MiniPhysics, CollisionEffectsKeepTheirQuietTimeAndSpeedFilter) {
    load("<effect name='spark'><particle_effect time='1'>"
         "<visualizer type='halo'><assign_particle index='0'/></visualizer></particle_effect></effect>");
    world.response.collision_effect = script::idstring("spark");
    world.response.collision_effect_quiet_time = 1.0f;
    world.response.collision_effect_filter = 5.0f;
    const std::int32_t before = manager.last_instance_id();
    world.spawn_collision_effect({}, {0, 0, 10}, {0, 0, 1});
    world.spawn_collision_effect({}, {0, 0, 10}, {0, 0, 1});
    advance_game(1.5f);
    world.spawn_collision_effect({}, {0, 0, 1}, {0, 0, 1});
    EXPECT_EQ(manager.last_instance_id() - before, 1);
}

// A script may set the game clock back (a timer's reset): the bounce after
// it is not silenced for as long as the clock went back.
TEST_F(MiniPhysics, AClockSetBackEndsTheQuietTime) {
    load(
        "<effect name='spark'><particle_effect time='1'>"
        "<visualizer type='halo'><assign_particle index='0'/></visualizer></particle_effect></effect>");
    world.response.collision_effect = script::idstring("spark");
    for (const float quiet : {0.0f, 1.0f}) {
        SCOPED_TRACE(quiet);
        world.response.collision_effect_quiet_time = quiet;
        advance_game(100.0f);
        const std::int32_t before = manager.last_instance_id();
        world.spawn_collision_effect({}, {0, 0, 10}, {0, 0, 1});
        TimerManager::instance().game.reset();
        advance_game(0.1f);
        world.spawn_collision_effect({}, {0, 0, 10}, {0, 0, 1});
        EXPECT_EQ(manager.last_instance_id() - before, 2);
    }
}

class MiniPhysicsUpdating : public EffectTest {
protected:
    // An effect under gravity over a floor disk at the origin; the tests
    // place its particles.
    ParticleEffect& effect(const std::string& mini_physics, std::int32_t count = 1) {
        XMLParser document;
        document.parse_memory("<particle_effect time='100' num_particles='" + std::to_string(count) +
                              "' gravity='0 0 -982'><mini_physics " + mini_physics +
                              "/><visualizer type='halo'><assign_particle index='0'/></visualizer></particle_effect>");
        made_ = ParticleEffect::parse(document.root, manager);
        auto& e = static_cast<ParticleEffect&>(*made_);
        updater().world().add_disk({0, 0, 0}, {0, 0, 1}, 1000.0f);
        return e;
    }
    MiniPhysicsUpdater& updater() {
        return dynamic_cast<MiniPhysicsUpdater&>(static_cast<ParticleEffect&>(*made_).updater());
    }
    // Updates of one container, one frame each.
    void run(ParticleContainer& particles, int frames, float dt, float& t) {
        for (int i = 0; i < frames; ++i) {
            ++TimerManager::instance().frame_number;
            t += dt;
            updater().update(particles, t, dt, Matrix4());
        }
    }
    std::unique_ptr<EffectClasses::EffectProducer> made_;
};

TEST_F(MiniPhysicsUpdating, BouncesLoseEnergyAndTheFourthRests) {
    effect("elasticity='1' velocity_damp='0' min_velocity='0' max_bounce='3' fade_out_time='0.25'");
    ParticleContainer particles(1, 1);
    Particle& p = particles.particles[0];
    p.world_position = {0, 0, 50};
    p.end_time = 100.0f;
    updater().start(particles, 0.0f, {});
    updater().init_particle(particles, p, Matrix4(), 0.0f);
    float t = 0.0f;
    int frames = 0;
    while (p.bounce_count != -1 && frames < 2000) {
        run(particles, 1, 0.01f, t);
        ++frames;
        EXPECT_GT(p.world_position.z, -1.0f) << "never through the floor";
    }
    EXPECT_EQ(p.bounce_count, -1);
    EXPECT_FLOAT_EQ(p.end_time, t + 0.25f);
    const Vector3 rested = p.world_position;
    run(particles, 5, 0.01f, t);
    EXPECT_EQ(p.world_position, rested) << "resting particles stay";
    EXPECT_EQ(particles.particles[0].bounce_count, -2) << "nothing moves: the container is finished";
    updater().stop(particles);
    EXPECT_EQ(particles.context, nullptr);
    EXPECT_EQ(updater().world().shapes().size(), 0) << "the last instance cleared the disks";
}

TEST_F(MiniPhysicsUpdating, WithoutElasticityTheFirstBounceRests) {
    effect("elasticity='0'");
    ParticleContainer particles(1, 1);
    Particle& p = particles.particles[0];
    p.world_position = {0, 0, 5};
    p.velocity = {0, 0, -300};
    p.end_time = 100.0f;
    updater().start(particles, 0.0f, {});
    updater().init_particle(particles, p, Matrix4(), 0.0f);
    float t = 0.0f;
    run(particles, 1, 0.02f, t);
    EXPECT_EQ(p.bounce_count, -1);
    EXPECT_EQ(p.velocity, Vector3());
}

// A fast particle's kinetic energy passes the float range (1e20 squared):
// the bounce keeps a finite velocity and position, never NaN.
TEST_F(MiniPhysicsUpdating, AHugeFiniteSpeedBouncesToAFiniteVelocity) {
    for (const float speed : {1e20f, 1e38f}) {
        effect("elasticity='0.5' velocity_damp='0' min_velocity='0'");
        ParticleContainer particles(1, 1);
        Particle& p = particles.particles[0];
        p.world_position = {0, 0, -0.5f};
        p.velocity = {0, 0, -speed};
        p.end_time = 100.0f;
        updater().start(particles, 0.0f, {});
        updater().init_particle(particles, p, Matrix4(), 0.0f);
        float t = 0.0f;
        run(particles, 1, 0.0f, t);
        EXPECT_EQ(p.bounce_count, 1) << speed;
        EXPECT_TRUE(std::isfinite(p.velocity.z)) << speed;
        EXPECT_GT(p.velocity.z, 0.0f) << speed;
        EXPECT_NEAR(p.velocity.z / speed, std::sqrt(0.5f), 1e-5f) << "half the energy kept; " << speed;
        run(particles, 1, 1e-30f, t);
        EXPECT_TRUE(std::isfinite(p.world_position.z)) << speed;
        updater().stop(particles);
    }
}

// A stop of a container that was never started, or one stopped already,
// counts no instance: the count went below zero and the last instance's
// stop no longer cleared the disks.
TEST_F(MiniPhysicsUpdating, AStopWithoutAStartCountsNoInstance) {
    effect("");
    ParticleContainer a(1, 1);
    ParticleContainer never(1, 1);
    updater().start(a, 0.0f, {});
    updater().stop(a);
    updater().stop(a);
    updater().stop(never);
    ParticleContainer b(1, 1);
    updater().start(b, 0.0f, {});
    updater().world().add_disk({0, 0, 0}, {0, 0, 1}, 1000.0f);
    updater().stop(b);
    EXPECT_EQ(updater().world().shapes().size(), 0) << "the last instance cleared the disks";
}

TEST_F(MiniPhysicsUpdating, ParticlesMeetTheLastOfManyDisks) {
    // The update packs the disks four to a row, and reads a world of more
    // than it packs where they live; the disk met is always the last added.
    for (const int disks : {1, 5, 16, 21}) {
        effect("elasticity='1' velocity_damp='0' min_velocity='0'", 2);
        MiniPhysicsWorld& world = updater().world();
        world.clear();
        for (int i = 0; i + 1 < disks; ++i)
            world.add_disk({10000.0f + 500.0f * static_cast<float>(i), 0, 0}, {0, 0, 1}, 100.0f);
        world.add_disk({0, 0, 0}, {0, 0, 1}, 100.0f);
        ParticleContainer particles(2, 2);
        Particle& falling = particles.particles[0];
        Particle& beside = particles.particles[1];
        falling.world_position = {0, 0, 1};
        beside.world_position = {150, 0, -1};
        for (Particle* p : {&falling, &beside}) {
            p->velocity = {0, 0, -300};
            p->end_time = 100.0f;
        }
        updater().start(particles, 0.0f, {});
        for (Particle& p : particles.particles) updater().init_particle(particles, p, Matrix4(), 0.0f);
        float t = 0.0f;
        run(particles, 1, 0.01f, t);
        EXPECT_EQ(falling.bounce_count, 1) << disks << " disks";
        EXPECT_GT(falling.velocity.z, 0.0f) << disks << " disks";
        EXPECT_EQ(beside.bounce_count, 0) << "below the plane but out of reach; " << disks << " disks";
        updater().stop(particles);
    }
}

TEST_F(MiniPhysicsUpdating, InstancesShareOneGravityStepPerFrame) {
    effect("");
    ParticleContainer a(1, 1);
    ParticleContainer b(1, 1);
    updater().start(a, 0.0f, {});
    updater().start(b, 0.0f, {});
    ++TimerManager::instance().frame_number;
    updater().update(a, 0.0f, 0.01f, Matrix4());
    updater().update(b, 0.0f, 0.5f, Matrix4());
    EXPECT_FLOAT_EQ(updater().world().gravity_step.z, -9.82f);
    EXPECT_FLOAT_EQ(b.particles[0].velocity.z, -9.82f * 0.99f);
    // A container that was never started is left alone.
    ParticleContainer never(1, 1);
    updater().update(never, 0.0f, 0.5f, Matrix4());
    EXPECT_EQ(never.particles[0].velocity, Vector3());
}

// A bounce's collision effect is made at once, and its making may run
// scripts (a model visualizer's template unit) that stop the bouncing
// effect: the rest of that update starts no more collision effects.
TEST_F(MiniPhysicsUpdating, AnEffectStoppedByItsCollisionEffectStartsNoMore) {
    load(
        "<effect name='drops'><particle_effect time='100' num_particles='3' gravity='0 0 -982'>"
        "<mini_physics elasticity='1' velocity_damp='0' radius='10' collision_effect='spark'/>"
        "<visualizer type='halo'><assign_particle range='0 3'/></visualizer></particle_effect></effect>"
        "<effect name='spark'><particle_effect time='1'>"
        "<visualizer type='model'><data unit='crate' model='body'/><assign_particle index='0'/></visualizer>"
        "</particle_effect></effect>");
    const std::int32_t id = spawn("drops", {0, 0, 5});
    ASSERT_NE(id, -1);
    auto& drops =
        dynamic_cast<ParticleEffect&>(*manager.effect(manager.find_effect_id(script::idstring("drops"))));
    dynamic_cast<MiniPhysicsUpdater&>(drops.updater()).world().add_disk({0, 0, 0}, {0, 0, 1}, 1000.0f);
    KeptEffectHandlers kept;
    effect_handlers().spawn_hidden_unit = [this, id](script::idstring) {
        manager.stop_effect(id);
        return script::ScriptValue();
    };
    ++TimerManager::instance().frame_number;
    step(0.1f);
    EXPECT_EQ(manager.last_instance_id() - id, 1) << "one spark, though three particles bounced";
    EXPECT_FALSE(manager.stop_effect(id));
}

}  // namespace
}  // namespace kvr::test
