#include "physics/effects/novodex_particle_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "physics/effects/effects_test_support.h"
#include "physics/effects/novodex_interface.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_shapes.h"
#include "script/libraries/timer_manager.h"
#include "script/library_helper.h"
#include "script/registry.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

namespace rb = rigid_body;

// An effect's particle as the world sees it.
struct TestParticle {
    Vector3 position;
    Vector3 velocity;
    Vector3 normal;
    GQuat rotation;
    float birth = 0.0f;
    float death = 10.0f;

    ParticleRecord record() {
        return {&position, &velocity, &normal, &rotation, &birth, &death, this};
    }
};

class ParticleWorlds : public test::PhysicsTest, private test::StartedUp<StartUpLibrary::physics_effects> {
protected:
    ParticleWorlds() : saved_handlers_(physics_handlers()) {
        std::srand(3);
        parameters.max_particles = 200;
    }
    ~ParticleWorlds() override { physics_handlers() = saved_handlers_; }

    // A fixed box of the half extent (centimetres) at the position.
    Body& box(const Vector3& position, float half = 50.0f, std::uint32_t flags = 0) {
        return box(position, Vector3{half, half, half}, flags);
    }
    // A floor 10 m wide whose top is at z = 0.
    Body& floor() { return box({0, 0, -50}, Vector3{500, 500, 50}); }
    // `level`: a body of the level's own, of no unit.
    Body& box(const Vector3& position, const Vector3& half, std::uint32_t flags = 0, bool level = false) {
        auto& owner = owners.emplace_back(std::make_unique<Object3D>());
        owner->set_local_position(position);
        owner->update_world_transform();
        BodyTemplate made;
        made.flags = body_flags::fixed | flags;
        rb::Shape* shape = rb::BoxShape::create({half.x * 0.01f, half.y * 0.01f, half.z * 0.01f, 0});
        bodies.push_back(std::make_unique<Body>(shape, made, owner.get()));
        shape->remove_reference();
        if (!level) bodies.back()->set_unit(test::sampled_unit());
        bodies.back()->set_in_world(true, false);
        return *bodies.back();
    }
    std::unique_ptr<NovodexParticleWorld> make_world(bool hardware = false) {
        auto made = std::make_unique<NovodexParticleWorld>(hardware);
        made->set_parameters(parameters);
        return made;
    }
    TestParticle& particle(NovodexParticleWorld& world, const Vector3& at, float birth = 0.0f,
                           float death = 10.0f) {
        TestParticle& p = particles.emplace_back();
        p.position = at;
        p.birth = birth;
        p.death = death;
        world.add_particle(p.record());
        return p;
    }
    // The game timer advanced, one world update, then the kit's step.
    void frame(NovodexParticleWorld& world, float seconds = 1.0f / 30.0f) {
        TimerManager::instance().game.advance(seconds);
        world.update();
        novodex->update(seconds);
    }

    NovodexParticleWorld::Parameters parameters;
    std::deque<TestParticle> particles;
    std::vector<std::unique_ptr<Object3D>> owners;
    std::vector<std::unique_ptr<Body>> bodies;
    PhysicsWorld physics{PhysicsWorldSettings{}};
    test::SampledUnitSlots slots;
    test::TestKit kit;
    std::optional<NovodexInterface> novodex{std::in_place, NovodexMode::software};

private:
    PhysicsHandlers saved_handlers_;
};

TEST(ParticleWorldParameters, TheNovodexElementIsReadWithItsNamesAndDefaults) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        "<novodex shape='edgy_box' dimensions='40 20 10' angular_velocity='90' max_particles='12'"
        " internal_collision='true' kill_sleeping='false' collision_effect='clink' stage_time='0.2'"
        " mirror_radius='500' dynamic='false' slot_mask='2'/>"));
    NovodexParticleWorld::Parameters p;
    p.read(document.root);
    p.read_sample(document.root);
    EXPECT_EQ(p.shape, NovodexParticleWorld::edgy_box);
    EXPECT_EQ(p.dimensions, (Vector3{40, 20, 10}));
    EXPECT_EQ(p.angular_velocity.x, 90.0f) << "one number sets both";
    EXPECT_EQ(p.angular_velocity.y, 90.0f);
    EXPECT_EQ(p.max_particles, 12);
    EXPECT_TRUE(p.internal_collision);
    EXPECT_FALSE(p.kill_sleeping);
    EXPECT_EQ(p.collision_effect, script::idstring("clink"));
    EXPECT_FLOAT_EQ(p.stage_time, 0.2f);
    EXPECT_FLOAT_EQ(p.mirror_radius, 500.0f);
    EXPECT_FALSE(p.dynamic);
    EXPECT_EQ(p.slot_mask.word0, 4u);
    EXPECT_FLOAT_EQ(p.fade_out_time, 0.5f) << "absent attributes keep their defaults";
    EXPECT_EQ(p.max_start_per_frame, 50);
    EXPECT_FLOAT_EQ(p.sleep_linear_velocity, -100.0f);

    XMLParser other;
    ASSERT_TRUE(other.parse_memory("<novodex shape='pyramid'/>"));
    NovodexParticleWorld::Parameters kept;
    kept.read(other.root);
    EXPECT_EQ(kept.shape, NovodexParticleWorld::sphere) << "an unknown shape keeps the sphere";
}

TEST(ParticleWorldParameters, NumbersThatAreNotFiniteKeepTheirDefaults) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        "<novodex radius='nan' mass='inf' fade_out_time='nan' stage_time='-inf' dimensions='1 nan 1'"
        " angular_velocity='inf' restitution='1e39' mirror_radius='nan'/>"));
    const NovodexParticleWorld::Parameters defaults;
    NovodexParticleWorld::Parameters p;
    testing::internal::CaptureStderr();
    p.read(document.root);
    p.read_sample(document.root);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[Effects]"), std::string::npos) << warnings;
    EXPECT_EQ(p.radius, defaults.radius);
    EXPECT_EQ(p.mass, defaults.mass);
    EXPECT_EQ(p.fade_out_time, defaults.fade_out_time);
    EXPECT_EQ(p.stage_time, defaults.stage_time);
    EXPECT_EQ(p.dimensions, defaults.dimensions);
    EXPECT_EQ(p.angular_velocity.x, defaults.angular_velocity.x);
    EXPECT_EQ(p.angular_velocity.y, defaults.angular_velocity.y);
    EXPECT_EQ(p.restitution, defaults.restitution);
    EXPECT_EQ(p.mirror_radius, defaults.mirror_radius);
}

TEST(ParticleWorldShapes, TheEdgyBoxIsASlabBevelledByItsSmallestHalfExtent) {
    const std::vector<Vector3> flat = NovodexParticleWorld::edgy_box_points({20, 10, 5});
    ASSERT_EQ(flat.size(), 60u) << "20 triangles";
    auto has = [](const std::vector<Vector3>& points, const Vector3& p) {
        for (const Vector3& q : points) {
            if (q == p) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(flat, {25, 15, 0})) << "the ring pushed out by c = 5";
    EXPECT_TRUE(has(flat, {20, 10, 5}));
    EXPECT_TRUE(has(flat, {-20, -10, -5}));
    const std::vector<Vector3> upright = NovodexParticleWorld::edgy_box_points({5, 20, 10});
    EXPECT_TRUE(has(upright, {0, 25, 15})) << "the smallest axis is x: the ring lies in x = 0";
    EXPECT_TRUE(has(upright, {5, 20, 10}));
}

TEST_F(ParticleWorlds, ShapesAreSizedFromRadiusOrDimensions) {
    struct Case {
        std::int32_t shape;
        Vector3 dimensions;
        Vector3 expected_top;
    } cases[] = {
        {NovodexParticleWorld::sphere, {}, {0, 0, 10}},
        {NovodexParticleWorld::box, {}, {0, 0, 10}},
        {NovodexParticleWorld::box, {20, 40, 60}, {0, 0, 30}},
        {NovodexParticleWorld::capsule, {}, {0, 0, 20}},
        {NovodexParticleWorld::edgy_box, {40, 20, 10}, {0, 0, 10}},
    };
    // Each dropped onto a floor at z = 0: it comes to rest about its half
    // height above it, whatever its random orientation (so only bounds).
    floor();
    for (const Case& c : cases) {
        parameters.shape = c.shape;
        parameters.dimensions = c.dimensions;
        parameters.kill_sleeping = false;
        auto w = make_world();
        TestParticle& p = particle(*w, {0, 0, 100});
        for (int i = 0; i < 120; ++i) frame(*w);
        ASSERT_EQ(w->live().size(), 1u) << c.shape;
        EXPECT_GT(p.position.z, 2.0f) << c.shape << ": resting on the floor";
        EXPECT_LT(p.position.z, 40.0f) << c.shape;
    }
}

TEST_F(ParticleWorlds, TwoWorldsShareOneCookedEdgyBox) {
    parameters.shape = NovodexParticleWorld::edgy_box;
    parameters.dimensions = {40, 20, 10};
    auto a = make_world();
    auto b = make_world();
    particle(*a, {0, 0, 0});
    particle(*b, {0, 0, 0});
    const std::size_t before = novodex->cached_mesh_count();
    frame(*a);
    frame(*b);
    EXPECT_EQ(novodex->cached_mesh_count(), before + 1);
    EXPECT_EQ(a->live().size(), 1u);
    EXPECT_EQ(b->live().size(), 1u);
}

TEST_F(ParticleWorlds, DueParticlesStartAtMostMaxStartPerFrame) {
    auto w = make_world();
    for (int i = 0; i < 120; ++i) particle(*w, {static_cast<float>(i) * 30.0f, 0, 0});
    std::vector<std::size_t> live;
    for (int i = 0; i < 4; ++i) {
        frame(*w);
        live.push_back(w->live().size());
    }
    EXPECT_EQ(live, (std::vector<std::size_t>{50, 100, 120, 120}));
    EXPECT_EQ(w->pending_count(), 0u);
}

TEST_F(ParticleWorlds, StartsStopPastTwiceTheLiveLimitAndTheNextUpdateTrims) {
    parameters.max_particles = 10;
    auto w = make_world();
    for (int i = 0; i < 40; ++i) particle(*w, {static_cast<float>(i) * 30.0f, 0, 0});
    frame(*w);
    EXPECT_EQ(w->live().size(), 21u) << "a start fades once the live queue holds more than 20";
    std::size_t faded = 0;
    for (const TestParticle& p : particles) faded += p.death < 10.0f ? 1 : 0;
    EXPECT_EQ(faded, 19u);
    frame(*w);
    EXPECT_EQ(w->live().size(), 10u);
}

TEST_F(ParticleWorlds, AStagedParticleFliesBallisticallyThenStartsWhereItFlew) {
    parameters.stage_time = 0.2f;
    auto w = make_world();
    TestParticle& p = particle(*w, {0, 0, 1000}, 0.1f);
    p.velocity = {100, 0, 0};
    frame(*w, 0.05f);
    EXPECT_EQ(w->staged_count(), 0u) << "not due before its birth";
    frame(*w, 0.1f);
    ASSERT_EQ(w->staged_count(), 1u);
    EXPECT_NEAR(p.velocity.z, -981.0f * 0.1f, 1e-3f) << "the staged flight's own gravity";
    EXPECT_NEAR(p.position.x, 10.0f, 1e-3f);
    frame(*w, 0.1f);
    EXPECT_EQ(w->staged_count(), 1u) << "0.2 s not yet past its start";
    const float flown = p.position.z;
    EXPECT_NEAR(flown, 1000.0f - 9.81f - 19.62f, 1e-2f);
    frame(*w, 0.1f);
    EXPECT_EQ(w->staged_count(), 0u);
    ASSERT_EQ(w->live().size(), 1u);
    EXPECT_NEAR(p.position.z, flown, 0.01f) << "starts where it flew";
    EXPECT_NEAR(p.velocity.z, -196.2f, 0.01f) << "with its flown speed";
}

TEST_F(ParticleWorlds, FadingShortensALifeAndNeverLengthensIt) {
    TestParticle p;
    p.birth = 2.0f;
    p.death = 5.0f;
    NovodexParticleWorld::Entry entry{p.record(), 12.0f, 15.0f, nullptr, true};
    entry.fade(1.0f, 10.0f);
    EXPECT_FLOAT_EQ(entry.end, 11.0f);
    EXPECT_FLOAT_EQ(entry.start, 8.0f) << "keeps its length";
    EXPECT_FLOAT_EQ(p.birth, -2.0f);
    EXPECT_FLOAT_EQ(p.death, 1.0f);
    entry.fade(5.0f, 10.0f);
    EXPECT_FLOAT_EQ(entry.end, 11.0f) << "never later";
    entry.fade(0.0f, 10.0f);
    EXPECT_FLOAT_EQ(entry.end, 0.0f);
    EXPECT_FLOAT_EQ(p.death, 0.0f);
}

TEST_F(ParticleWorlds, ExpiredSleepingAndSurplusParticlesEnd) {
    floor();
    parameters.max_particles = 10;
    parameters.fade_out_time = 0.5f;
    auto w = make_world();
    for (int i = 0; i < 12; ++i) particle(*w, {static_cast<float>(i) * 30.0f + 30.0f, 0, 5});
    frame(*w);
    EXPECT_EQ(w->live().size(), 12u) << "all started; trimmed at the next update";
    frame(*w);
    EXPECT_EQ(w->live().size(), 10u) << "the two oldest released";
    // Resting particles fall asleep and fade out 0.5 s later.
    float asleep_at = -1.0f;
    for (int i = 0; i < 200 && !w->live().empty(); ++i) {
        frame(*w);
        if (asleep_at < 0.0f && particles.back().death < 10.0f) asleep_at = TimerManager::instance().game.time();
    }
    EXPECT_GT(asleep_at, 0.0f) << "fell asleep";
    EXPECT_TRUE(w->live().empty()) << "ended after their fade";
}

TEST_F(ParticleWorlds, AFailedInterfaceEndsEveryLiveParticleAtOnce) {
    auto w = make_world();
    TestParticle& p = particle(*w, {0, 0, 0});
    frame(*w);
    ASSERT_EQ(w->live().size(), 1u);
    novodex->set_failed();
    frame(*w);
    EXPECT_TRUE(w->live().empty());
    EXPECT_EQ(p.death, 0.0f);
}

TEST_F(ParticleWorlds, ASampleIsTakenWhenAParticleArrivesBeyondTheMirrorRadius) {
    box({0, 0, -60}, 50.0f);
    box({1000, 0, -60}, 50.0f);
    box({1100, 0, -60}, 50.0f);
    auto w = make_world();
    w->sample_pending = true;
    particle(*w, {0, 0, 0});
    EXPECT_EQ(w->scene()->origin(), (Vector3{0, 0, 0}));
    EXPECT_EQ(w->scene()->entry_count(), 1u) << "the crate within 300 cm";
    w->sample_pending = true;
    particle(*w, {100, 0, 0});
    EXPECT_EQ(w->scene()->entry_count(), 1u) << "1 m away: no new sample";
    w->sample_pending = true;
    particle(*w, {1050, 0, 0});
    EXPECT_EQ(w->scene()->entry_count(), 3u) << "10 m away: sampled again";
    particle(*w, {3000, 0, 0});
    EXPECT_EQ(w->scene()->entry_count(), 3u) << "only while a start armed it";
}

// The level's ground has no unit, and its middle may lie far from where
// the particles fall: it is copied wherever its box reaches the sample.
TEST_F(ParticleWorlds, ParticlesLandOnTheLevelsGroundWhereverItsMiddleLies) {
    Body& ground = box({2000, 0, -50}, Vector3{2500, 2500, 50}, 0, true);
    Body& beyond = box({0, 0, 500}, Vector3{50, 50, 50}, 0, true);
    auto w = make_world();
    TestParticle& p = particle(*w, {0, 0, 100});
    EXPECT_TRUE(w->scene()->is_mirrored(&ground));
    EXPECT_FALSE(w->scene()->is_mirrored(&beyond)) << "its box lies beyond the mirror radius";
    for (int i = 0; i < 60; ++i) frame(*w);
    ASSERT_EQ(w->live().size(), 1u);
    EXPECT_NEAR(p.position.z, parameters.radius, 2.0f) << "resting on the ground's top";
}

TEST_F(ParticleWorlds, AnEmptySceneMovesItsOriginToTheFirstSample) {
    auto w = make_world();
    particle(*w, {500, 700, 300});
    EXPECT_EQ(w->scene()->origin(), (Vector3{500, 700, 0}));
    TestParticle& p = particles.back();
    frame(*w);
    EXPECT_NEAR(p.position.x, 500.0f, 1.0f) << "read back in engine units about the origin";
    EXPECT_NEAR(p.position.y, 700.0f, 1.0f);
}

// A script may set the game clock back (a timer's reset): contacts after
// it are not silenced for as long as the clock went back.
TEST_F(ParticleWorlds, AClockSetBackEndsTheQuietTime) {
    std::vector<Vector3> spawned;
    physics_handlers().find_effect = [](script::idstring name) {
        return name == script::idstring("clink") ? 4 : -1;
    };
    physics_handlers().spawn_effect = [&spawned](std::int32_t, const Vector3& at, const Vector3&) {
        spawned.push_back(at);
    };
    floor();
    parameters.collision_effect = script::idstring("clink");
    parameters.collision_effect_quiet_time = 0.5f;
    parameters.restitution = 0.0f;
    auto w = make_world();
    TimerManager::instance().game.advance(50.0f);
    particle(*w, {-40, 0, 20}).velocity = {0, 0, -500};
    for (int i = 0; i < 9; ++i) frame(*w);
    ASSERT_EQ(spawned.size(), 1u);
    TimerManager::instance().game.reset();
    particle(*w, {40, 0, 20}).velocity = {0, 0, -500};
    for (int i = 0; i < 9; ++i) frame(*w);
    EXPECT_EQ(spawned.size(), 2u) << "the contact after the reset starts its effect";
}

TEST_F(ParticleWorlds, CollisionEffectsKeepTheirQuietTime) {
    std::vector<Vector3> spawned;
    physics_handlers().find_effect = [](script::idstring name) { return name == script::idstring("clink") ? 4 : -1; };
    physics_handlers().spawn_effect = [&spawned](std::int32_t effect, const Vector3& at, const Vector3&) {
        EXPECT_EQ(effect, 4);
        spawned.push_back(at);
    };
    floor();
    parameters.collision_effect = script::idstring("clink");
    parameters.collision_effect_quiet_time = 0.5f;
    parameters.restitution = 0.0f;
    auto w = make_world();
    for (int i = 0; i < 5; ++i) {
        TestParticle& p = particle(*w, {static_cast<float>(i) * 20.0f - 40.0f, 0, 20});
        p.velocity = {0, 0, -500};
    }
    for (int i = 0; i < 9; ++i) frame(*w);
    ASSERT_EQ(spawned.size(), 1u) << "five hard contacts within 0.3 s start one effect";
    EXPECT_NEAR(spawned[0].z, 0.0f, 12.0f) << "at the contact, in engine units";
    for (int i = 0; i < 12; ++i) frame(*w);
    EXPECT_EQ(spawned.size(), 2u) << "the next after the quiet time";

    w.reset();
    novodex.reset();
    kit.hardware = true;
    novodex.emplace(NovodexMode::hardware_or_software);
    spawned.clear();
    auto hardware = make_world(true);
    ASSERT_TRUE(hardware->scene()->hardware());
    TestParticle& p = particle(*hardware, {0, 0, 20});
    p.velocity = {0, 0, -500};
    for (int i = 0; i < 9; ++i) frame(*hardware);
    EXPECT_TRUE(spawned.empty()) << "hardware scenes report no contacts";
}

// A collision effect's scripts may stop the particle effect's last
// instance; outside the world's own step (the interface fetching it first)
// its updater deletes the world at once, inside its contact report.
TEST_F(ParticleWorlds, ACollisionEffectMayEndItsWorld) {
    std::unique_ptr<NovodexParticleWorld> w;
    bool world_stepping = false;
    int spawned = 0;
    physics_handlers().find_effect = [](script::idstring) { return 4; };
    physics_handlers().spawn_effect = [&](std::int32_t, const Vector3&, const Vector3&) {
        ++spawned;
        if (!world_stepping) w.reset();
    };
    floor();
    parameters.collision_effect = script::idstring("clink");
    parameters.restitution = 0.0f;
    w = make_world();
    particle(*w, {0, 0, 20}).velocity = {0, 0, -500};
    for (int i = 0; i < 9 && w != nullptr; ++i) {
        TimerManager::instance().game.advance(1.0f / 30.0f);
        novodex->finish_steps();
        if (w == nullptr) break;
        world_stepping = true;
        w->update();
        world_stepping = false;
        novodex->update(1.0f / 30.0f);
    }
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(w, nullptr);
}

// A collision effect's scripts may stop another instance of the particle
// effect while the world updates (its scene's step fetched there): that
// instance's particles go, and the others keep theirs.
TEST_F(ParticleWorlds, ACollisionEffectStoppingAnotherInstanceLeavesTheOthersParticles) {
    std::unique_ptr<NovodexParticleWorld> w;
    const TestParticle* stopped = nullptr;
    bool world_updating = false;
    physics_handlers().find_effect = [](script::idstring) { return 4; };
    physics_handlers().spawn_effect = [&](std::int32_t, const Vector3&, const Vector3&) {
        if (!world_updating || stopped == nullptr) return;
        w->release_particles(stopped);
        stopped = nullptr;
    };
    floor();
    parameters.collision_effect = script::idstring("clink");
    parameters.restitution = 0.0f;
    w = make_world();
    TestParticle& falling = particle(*w, {0, 0, 20}, 0.0f, 0.1f);  // lands, then ends
    falling.velocity = {0, 0, -500};
    stopped = &falling;
    const TestParticle& kept = particle(*w, {200, 0, 200});
    for (int i = 0; i < 9; ++i) {
        TimerManager::instance().game.advance(1.0f / 30.0f);
        world_updating = true;
        w->update();
        world_updating = false;
        novodex->update(1.0f / 30.0f);
    }
    EXPECT_EQ(stopped, nullptr) << "the landing started the effect in the world's update";
    ASSERT_EQ(w->live().size(), 1u);
    EXPECT_EQ(w->live().front().particle.owner, &kept);
}

// Stopping an instance releases its particles' actors, and the first
// release finishes the scene's step: a collision effect told there may stop
// another instance, whose particles go too.
TEST_F(ParticleWorlds, AnInstanceStoppedWhileAnotherStopsReleasesItsParticlesToo) {
    std::unique_ptr<NovodexParticleWorld> w;
    const TestParticle* stopped = nullptr;
    physics_handlers().find_effect = [](script::idstring) { return 4; };
    physics_handlers().spawn_effect = [&](std::int32_t, const Vector3&, const Vector3&) {
        if (stopped != nullptr) w->release_particles(stopped);
        stopped = nullptr;
    };
    floor();
    parameters.collision_effect = script::idstring("clink");
    parameters.restitution = 0.0f;
    w = make_world();
    const TestParticle& first = particle(*w, {-200, 0, 200});
    TestParticle& falling = particle(*w, {0, 0, 20});
    falling.velocity = {0, 0, -500};
    const TestParticle& kept = particle(*w, {200, 0, 200});
    frame(*w);
    frame(*w);  // the falling particle meets the floor in this frame's step
    ASSERT_TRUE(w->scene()->stepping());
    ASSERT_EQ(w->live().size(), 3u);
    stopped = &falling;
    w->release_particles(&first);
    EXPECT_EQ(stopped, nullptr) << "the contact was told";
    ASSERT_EQ(w->live().size(), 1u);
    EXPECT_EQ(w->live().front().particle.owner, &kept);
    for (int i = 0; i < 3; ++i) frame(*w);
    EXPECT_EQ(w->scene()->actor_count(), 1u + 1u) << "the kept particle's and the floor's";
}

// A world that goes while its scene's step, holding a hard contact of its
// own, is still to be fetched starts no collision effect from its end.
TEST_F(ParticleWorlds, AWorldGoingIsToldNoMoreContacts) {
    int spawned = 0;
    physics_handlers().find_effect = [](script::idstring) { return 4; };
    physics_handlers().spawn_effect = [&spawned](std::int32_t, const Vector3&, const Vector3&) { ++spawned; };
    floor();
    parameters.collision_effect = script::idstring("clink");
    parameters.restitution = 0.0f;
    for (const bool going : {false, true}) {
        spawned = 0;
        auto w = make_world();
        particle(*w, {0, 0, 20}).velocity = {0, 0, -500};
        frame(*w);
        frame(*w);  // the particle meets the floor in this frame's step
        ASSERT_EQ(spawned, 0);
        ASSERT_TRUE(w->scene()->stepping());
        if (going) {
            w.reset();
        } else {
            novodex->update(0.0f);
        }
        EXPECT_EQ(spawned, going ? 0 : 1) << (going ? "going" : "kept: the step holds the contact");
    }
}

TEST_F(ParticleWorlds, AFullHardwareSceneIsRetiredAndReleasedOnceEmpty) {
    novodex.reset();
    kit.hardware = true;
    novodex.emplace(NovodexMode::hardware_or_software);
    novodex->max_hardware_actors = 3;
    parameters.fade_out_time = 0.1f;
    auto w = make_world(true);
    NovodexFXScene* first = w->scene();
    for (int i = 0; i < 3; ++i) particle(*w, {static_cast<float>(i) * 30.0f, 0, 0}, 0.0f, 1.0f);
    frame(*w);
    ASSERT_EQ(w->live().size(), 3u);
    TestParticle& refused = particle(*w, {200, 0, 0}, 0.0f, 5.0f);
    frame(*w);
    EXPECT_TRUE(first->is_full());
    EXPECT_EQ(w->scene(), first);
    EXPECT_LT(refused.death, 5.0f) << "refused by the full scene: fading";
    TestParticle& late = particle(*w, {250, 0, 0}, 0.0f, 5.0f);
    frame(*w);
    EXPECT_NE(w->scene(), first) << "the next particle found it full and chose again";
    EXPECT_EQ(w->retired_count(), 1u);
    EXPECT_EQ(w->live().size(), 1u);
    const std::size_t scenes = novodex->scenes().size();
    for (int i = 0; i < 40; ++i) frame(*w);
    EXPECT_EQ(w->retired_count(), 0u) << "released once its last particle ended";
    EXPECT_EQ(novodex->scenes().size(), scenes - 1);
    EXPECT_EQ(late.death, 5.0f);
}

TEST_F(ParticleWorlds, ReleasingAnOwnersParticlesLeavesTheOthers) {
    auto w = make_world();
    TestParticle& first = particle(*w, {0, 0, 0});
    particle(*w, {50, 0, 0});
    particle(*w, {100, 0, 0}, 5.0f);
    frame(*w);
    ASSERT_EQ(w->live().size(), 2u);
    w->release_particles(&first);
    EXPECT_EQ(w->live().size(), 1u);
    EXPECT_EQ(w->pending_count(), 1u);
    w->release_particles(&particles.back());
    EXPECT_EQ(w->pending_count(), 0u);
}

TEST_F(ParticleWorlds, AHavokShapeWhoseTemplateUnitWentSpawnsAnother) {
    // The units' handler answers a template unit and its body; a script (or
    // a level's unload) may delete that unit while the world lives on.
    struct Restore {
        NovodexHandlers saved = novodex_handlers();
        ~Restore() { novodex_handlers() = saved; }
    } restore;
    int spawned = 0;
    novodex_handlers().spawn_template_unit = [&](script::idstring, script::idstring) {
        ++spawned;
        Body& made = box({0, 0, -1000}, Vector3{20, 20, 20}, 0, true);
        return std::pair<script::ScriptValue, const Body*>{script::ScriptValue::from_object(&made), &made};
    };
    novodex_handlers().delete_unit = [](const script::ScriptValue&) {};
    parameters.shape = NovodexParticleWorld::havok;
    auto w = make_world();
    particle(*w, {0, 0, 0});
    frame(*w);
    ASSERT_EQ(w->live().size(), 1u);
    ASSERT_EQ(spawned, 1);

    // The template goes, its memory at the next safe point.
    script::dispose(std::move(bodies.back()));
    bodies.pop_back();
    script::safe_point();
    particle(*w, {50, 0, 0});
    frame(*w);
    EXPECT_EQ(spawned, 2);
    EXPECT_EQ(w->live().size(), 2u);
}

// Making the template unit runs its scripts, which may stop the instance
// whose particle is starting: that particle is left alone and gets no actor.
TEST_F(ParticleWorlds, AParticleWhoseInstanceStopsWhileItStartsGetsNoActor) {
    struct Restore {
        NovodexHandlers saved = novodex_handlers();
        ~Restore() { novodex_handlers() = saved; }
    } restore;
    std::unique_ptr<NovodexParticleWorld> w;
    const TestParticle* stopping = nullptr;
    novodex_handlers().spawn_template_unit = [&](script::idstring, script::idstring) {
        if (stopping != nullptr) w->release_particles(stopping);
        Body& made = box({0, 0, -1000}, Vector3{20, 20, 20}, 0, true);
        return std::pair<script::ScriptValue, const Body*>{script::ScriptValue::from_object(&made), &made};
    };
    novodex_handlers().delete_unit = [](const script::ScriptValue&) {};
    parameters.shape = NovodexParticleWorld::havok;
    w = make_world();
    const TestParticle& starting = particle(*w, {0, 0, 0});
    stopping = &starting;
    const std::uint32_t actors = w->scene()->actor_count();
    frame(*w);
    EXPECT_TRUE(w->live().empty());
    EXPECT_EQ(w->scene()->actor_count(), actors);
    EXPECT_EQ(starting.death, 10.0f) << "its record is the stopped instance's: not faded";
}
}  // namespace
}  // namespace kvr
