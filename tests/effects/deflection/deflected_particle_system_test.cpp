#include "effects/deflection/deflected_particle_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effects/particles/particle_effect.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

// Particles whose windows start at once and last `life` seconds.
struct Particles {
    explicit Particles(std::size_t count, float life = 100.0f) : container(static_cast<std::int32_t>(count), 1) {
        for (Particle& p : container.particles) p.end_time = life;
    }
    Particle& operator[](std::size_t i) { return container.particles[i]; }
    ParticleContainer container;
};

class DeflectedSystem : public ::testing::Test {
protected:
    DeflectedSystem() {
        system.settings.sample = false;
        system.settings.velocity_keep = 1.0f;
        DeflectorStore::global().clear();
    }
    ~DeflectedSystem() override { DeflectorStore::global().clear(); }
    DeflectionParticleSystem system;
};

TEST(DeflectionParticleSettings, AttributesReplaceTheirDefaults) {
    XMLParser document;
    document.parse_memory(
        "<deflection velocity_damp='0.25' max_particles='7' acceleration='1 2 3' internal_deflection='true'"
        " internal_max_g='5' internal_g_distance='30' internal_falloff='quadratic' sphere_cast_radius='4'"
        " sample_period='0' decay='2'/>");
    DeflectionParticleSettings settings;
    settings.load(document.root);
    EXPECT_FLOAT_EQ(settings.velocity_keep, 0.75f);
    EXPECT_EQ(settings.max_particles, 7);
    EXPECT_EQ(settings.acceleration, (Vector3{1, 2, 3}));
    EXPECT_TRUE(settings.internal_deflection);
    // The g distance, read after the cap, puts it back to 2.
    EXPECT_FLOAT_EQ(settings.internal_deflector.g_distance, 30.0f);
    EXPECT_FLOAT_EQ(settings.internal_deflector.max_g, 5.0f);
    EXPECT_EQ(settings.internal_deflector.falloff, DeflectorFalloff::quadratic);
    EXPECT_TRUE(settings.sphere_cast);
    EXPECT_FLOAT_EQ(settings.sample_period, 5.0f) << "a period that is not above 0 would never end sampling";
    EXPECT_FLOAT_EQ(settings.decay, 2.0f);
    EXPECT_FLOAT_EQ(settings.ray_length, 700.0f);
}

TEST_F(DeflectedSystem, ParticlesStartByTheirWindowAndMoveUnderTheAcceleration) {
    Particles particles(2);
    particles[1].start_time = 0.5f;
    system.settings.acceleration = {0, 0, -10};
    for (std::size_t i = 0; i < 2; ++i) system.add_particle(particles[i]);
    system.step(0.0f);
    EXPECT_EQ(system.clock(), 0.0f) << "a step of 0 changes nothing";
    EXPECT_EQ(system.pending_count(), 2u);
    system.step(0.25f);
    ASSERT_EQ(system.active().size(), 1u);
    EXPECT_FLOAT_EQ(particles[0].velocity.z, -2.5f);
    EXPECT_FLOAT_EQ(particles[0].world_position.z, -0.625f);
    system.step(0.5f);
    EXPECT_EQ(system.active().size(), 2u);
    EXPECT_EQ(system.active().front().particle, &particles[1]) << "the newest first";
}

TEST_F(DeflectedSystem, DampingKeepsAFractionOfTheVelocityEachStep) {
    Particles particles(1);
    particles[0].velocity = {10, 0, 0};
    system.settings.velocity_keep = 0.0f;
    system.add_particle(particles[0]);
    system.step(0.1f);
    EXPECT_EQ(particles[0].velocity, Vector3());
}

TEST_F(DeflectedSystem, ParticlesPushEachOtherButNeverThemselves) {
    Particles particles(2);
    particles[0].world_position = {-10, 0, 0};
    particles[1].world_position = {10, 0, 0};
    system.settings.internal_deflection = true;
    for (std::size_t i = 0; i < 2; ++i) system.add_particle(particles[i]);
    for (int i = 0; i < 4; ++i) system.step(0.05f);
    EXPECT_LT(particles[0].velocity.x, 0.0f);
    EXPECT_GT(particles[1].velocity.x, 0.0f);
    EXPECT_EQ(system.internal_store().size(), 2u);
    for (const auto& record : system.active()) {
        for (const std::int32_t id : record.internal_ids) EXPECT_NE(id, record.own_deflector);
    }
    // Alone, a particle feels nothing of its own deflector.
    DeflectionParticleSystem alone;
    alone.settings = system.settings;
    Particles one(1);
    alone.add_particle(one[0]);
    for (int i = 0; i < 4; ++i) alone.step(0.05f);
    EXPECT_EQ(one[0].velocity, Vector3());
}

TEST_F(DeflectedSystem, GlobalDeflectorsPushAndTheWeakestIsDropped) {
    Particles particles(1);
    Deflector near;
    near.shape = DeflectorShape::sphere;
    near.position = {-10, 0, 0};
    Deflector far = near;
    far.position = {-1000, 0, 0};
    DeflectorStore& global = DeflectorStore::global();
    global.add(near);
    global.add(far);
    system.settings.global_deflectors = 1;
    system.add_particle(particles[0]);
    for (int i = 0; i < 6; ++i) system.step(0.01f);
    EXPECT_GT(particles[0].velocity.x, 0.0f);
    ASSERT_EQ(system.active().front().global_ids.size(), 1u);
    EXPECT_EQ(global.get(system.active().front().global_ids[0]).position, near.position);
}

// A script's largest finite push accelerates particles step after step:
// they may go as far as floats reach, never to infinity or NaN.
TEST_F(DeflectedSystem, TheLargestFinitePushKeepsParticlesFinite) {
    Particles particles(1);
    particles[0].world_position = {10, 0, 0};
    Deflector huge;
    huge.shape = DeflectorShape::sphere;
    huge.falloff = DeflectorFalloff::constant;
    huge.max_g = std::numeric_limits<float>::max();
    DeflectorStore::global().add(huge);
    system.add_particle(particles[0]);
    for (int i = 0; i < 100; ++i) system.step(1.0f / 30.0f);
    const Vector3 v = particles[0].velocity;
    const Vector3 p = particles[0].world_position;
    for (const float x : {v.x, v.y, v.z, p.x, p.y, p.z}) EXPECT_TRUE(std::isfinite(x)) << x;
    EXPECT_GT(p.x, 10.0f) << "pushed away from the centre";
}

TEST_F(DeflectedSystem, OverTheCapTheOldestFadeOut) {
    Particles particles(3, 10.0f);
    system.settings.max_particles = 1;
    system.settings.fade_out_time = 0.5f;
    particles[2].start_time = 0.5f;
    system.add_particle(particles[0]);
    system.step(1.0f);
    for (std::size_t i = 1; i < 3; ++i) system.add_particle(particles[i]);
    system.step(1.0f);
    system.step(1.0f);
    // The first one, retired at clock 3, ends 0.5 s later: its life moved
    // earlier by 6.5 s.
    EXPECT_FLOAT_EQ(particles[0].end_time, 3.5f);
    EXPECT_FLOAT_EQ(particles[0].start_time, -6.5f);
    EXPECT_FLOAT_EQ(particles[1].end_time, 2.5f) << "so did the next oldest";
    EXPECT_EQ(system.active().size(), 1u);
}

TEST_F(DeflectedSystem, WithoutAFadeTimeARetiredParticleEndsAtOnce) {
    Particles particles(2, 10.0f);
    system.settings.max_particles = 1;
    system.settings.fade_out_time = 0.0f;
    for (std::size_t i = 0; i < 2; ++i) system.add_particle(particles[i]);
    system.step(1.0f);
    system.step(1.0f);
    EXPECT_EQ(system.active().size(), 1u);
    EXPECT_NE(particles[0].end_time == 0.0f, particles[1].end_time == 0.0f);
}

TEST_F(DeflectedSystem, ReleasedParticlesAreForgottenWithTheirDeflectors) {
    Particles first(2);
    Particles second(1);
    system.settings.internal_deflection = true;
    for (std::size_t i = 0; i < 2; ++i) system.add_particle(first[i]);
    system.add_particle(second[0]);
    system.step(0.1f);
    system.release_particles(first.container);
    ASSERT_EQ(system.active().size(), 1u);
    EXPECT_EQ(system.active().front().particle, &second[0]);
    EXPECT_EQ(system.internal_store().size(), 1u);
}

TEST_F(DeflectedSystem, SamplingCastsAtItsPeriodOnlyWhenAsked) {
    Particles particles(1);
    particles[0].velocity = {0, 0, -100};
    system.add_particle(particles[0]);
    for (int i = 0; i < 30; ++i) system.step(1.0f / 30.0f);
    EXPECT_EQ(system.sample_count(), 0) << "sampling is off";
    system.settings.sample = true;
    for (int i = 0; i < 30; ++i) system.step(1.0f / 30.0f);
    EXPECT_EQ(system.sample_count(), 6) << "one cast per 5/30 s";
}

// Counts and periods from the file that make no sense still leave a step
// bounded: a negative count keeps no deflector, a tiny period casts at most
// a bounded number of times.
TEST_F(DeflectedSystem, OddCountsAndPeriodsKeepTheStepBounded) {
    XMLParser document;
    document.parse_memory(
        "<deflection global_deflectors='-1' internal_deflectors='-1' sampled_deflectors='-1'"
        " internal_deflection='true' sample='true' sample_period='0.0001'/>");
    system.settings.load(document.root);
    Particles particles(2);
    particles[0].velocity = {0, 0, -100};
    for (std::size_t i = 0; i < 2; ++i) system.add_particle(particles[i]);
    system.step(1.0f / 30.0f);
    system.step(1.0f / 30.0f);
    EXPECT_TRUE(system.active().front().global_ids.empty());
    EXPECT_LE(system.sample_count(), 60) << "at most thirty a step";
}

}  // namespace
}  // namespace kvr::test
