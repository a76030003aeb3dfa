#include "effects/particles/particle_updaters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "animation/value_controllers.h"
#include "effects/effect_test_support.h"
#include "effects/particles/world_space_updaters.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using EffectClasses::ParticleEffect;
using EffectClasses::ParticleUpdater;

const std::string shown_halo = "<visualizer type='halo'><assign_particle index='0'/></visualizer>";

// A quarter turn about z: x -> y, y -> -x; then moved to (10, 0, 0).
Matrix4 turned() {
    Matrix4 m;
    m.m[0][0] = 0.0f;
    m.m[0][1] = 1.0f;
    m.m[1][0] = -1.0f;
    m.m[1][1] = 0.0f;
    m.m[3][0] = 10.0f;
    return m;
}

class UpdaterTest : public EffectTest {
protected:
    ParticleEffect& effect(const std::string& attributes, const std::string& children = "") {
        XMLParser document;
        document.parse_memory("<particle_effect " + attributes + ">" + children + shown_halo + "</particle_effect>");
        made_ = ParticleEffect::parse(document.root, manager);
        if (!made_) throw std::runtime_error("no effect");
        return static_cast<ParticleEffect&>(*made_);
    }
    // One particle in its window, moving along x.
    static Particle moving() {
        Particle p;
        p.velocity = {1, 0, 0};
        p.start_time = 0.0f;
        p.end_time = 10.0f;
        return p;
    }
    std::unique_ptr<EffectClasses::EffectProducer> made_;
};

TEST_F(UpdaterTest, TheElementChoosesTheUpdater) {
    struct Case {
        std::string attributes;
        std::string children;
        const char* kind;
    };
    const Case cases[] = {
        {"", "", typeid(EffectClasses::EulerUpdater).name()},
        {"", "<velocity_controller/>", typeid(EffectClasses::VelocityUpdater).name()},
        {"gravity_program='0'", "<velocity_controller/>", typeid(EffectClasses::CustomUpdater).name()},
        // Novodex is passed over while the effect physics cannot run.
        {"", "<deflection/><mini_physics/><novodex/>", typeid(EffectClasses::MiniPhysicsUpdater).name()},
        {"gravity_program='0'", "<deflection/>", typeid(EffectClasses::DeflectionUpdater).name()},
    };
    for (const Case& c : cases) {
        ParticleEffect& e = effect(c.attributes, c.children);
        const auto& updater = e.updater();
        EXPECT_STREQ(typeid(updater).name(), c.kind) << c.attributes << c.children;
    }
}

// A stop of a container that was never started, or one stopped already,
// counts no instance: the count went below zero and the next first start
// made no system, so its particles never moved.
TEST_F(UpdaterTest, ADeflectionStopWithoutAStartCountsNoInstance) {
    ParticleEffect& e = effect("gravity_program='0'", "<deflection/>");
    auto& updater = dynamic_cast<EffectClasses::DeflectionUpdater&>(e.updater());
    ParticleContainer a(1, 1);
    ParticleContainer never(1, 1);
    updater.start(a, 0.0f, {});
    updater.stop(a);
    updater.stop(a);
    updater.stop(never);
    EXPECT_EQ(updater.system(), nullptr);
    ParticleContainer b(1, 1);
    updater.start(b, 0.0f, {});
    EXPECT_NE(updater.system(), nullptr) << "the first instance running makes the system";
    updater.stop(b);
    EXPECT_EQ(updater.system(), nullptr) << "the last instance's stop ends it";
}

TEST_F(UpdaterTest, EulerMovesParticlesInTheirWindowWithGravityInTheRightFrame) {
    struct Case {
        std::string attributes;
        Vector3 velocity;  // after one second
        Vector3 world;     // the position placed
    };
    const Case cases[] = {
        {"gravity='0 -2 0'", {1, -2, 0}, {11, 0, 0}},
        // Effect-frame gravity turned into the world.
        {"gravity='0 -2 0' gravity_align='normal'", {3, 0, 0}, {11, 0, 0}},
        // World gravity turned into the effect's frame, which carries the particle.
        {"gravity='0 -2 0' align='normal'", {-1, 0, 0}, {10, 1, 0}},
        {"gravity='0 -2 0' align='normal' gravity_align='normal'", {1, -2, 0}, {10, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ParticleEffect& e = effect(c.attributes);
        ParticleContainer particles(3, 3);
        particles.particles[0] = moving();
        particles.particles[1] = moving();
        particles.particles[1].start_time = 2.0f;  // not yet
        particles.particles[2] = moving();
        particles.particles[2].end_time = 1.0f;  // over at t = 1
        const float t = 1.0f;
        const float dt = 1.0f;
        e.updater().update(particles, t, dt, turned());
        EXPECT_EQ(particles.particles[0].velocity, c.velocity);
        EXPECT_EQ(particles.particles[0].world_position, c.world);
        EXPECT_EQ(particles.particles[1].world_position, (Vector3{})) << "untouched before its start";
        EXPECT_EQ(particles.particles[2].world_position, (Vector3{})) << "untouched from its end";
    }
}

TEST_F(UpdaterTest, AScalerOfZeroFreezesAndOneWithoutKeysLeavesFullSpeed) {
    ParticleEffect& e = effect("gravity='0 0 -10' normal_align='velocity'");
    LinearFloatController stop;
    stop.set_key(0.0f, 0.0f);
    LinearFloatController empty;
    ParticleContainer particles(2, 2);
    particles.particles[0] = moving();
    particles.particles[0].velocity_scaler = &stop;
    particles.particles[1] = moving();
    particles.particles[1].velocity_scaler = &empty;
    e.updater().update(particles, 1.0f, 1.0f, Matrix4());
    EXPECT_EQ(particles.particles[0].position, (Vector3{}));
    EXPECT_EQ(particles.particles[0].velocity, (Vector3{1, 0, 0}));
    EXPECT_EQ(particles.particles[1].position, (Vector3{1, 0, 0}));
    EXPECT_EQ(particles.particles[1].velocity, (Vector3{1, 0, -10}));
    EXPECT_NEAR(particles.particles[1].normal.z, -10.0f / std::sqrt(101.0f), 1e-6f);
}

TEST_F(UpdaterTest, EulerChangesNothingButPositionsAndVelocities) {
    // Unaligned particles, one with a scaler among them: each moved as
    // alone, every other field as it was to the bit.
    ParticleEffect& e = effect("gravity='0 0 -10'");
    LinearFloatController half;
    half.set_key(0.0f, 0.5f);
    ParticleContainer particles(3, 3);
    for (Particle& p : particles.particles) {
        p = moving();
        p.position = {1, 2, 3};
        p.normal = {-0.0f, 0.6f, 0.8f};
        p.orientation = {0.5f, -0.5f, 0.5f, -0.5f};
        p.bounce_count = 7;
    }
    particles.particles[1].velocity_scaler = &half;
    Matrix4 frame;
    frame.m[3][0] = 10.0f;
    e.updater().update(particles, 1.0f, 0.5f, frame);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Particle& p = particles.particles[i];
        const float s = i == 1 ? 0.5f : 1.0f;
        EXPECT_EQ(p.position, (Vector3{1 + 0.5f * s, 2, 3}));
        EXPECT_EQ(p.velocity, (Vector3{1, 0, -5 * s}));
        EXPECT_EQ(p.world_position, (Vector3{11 + 0.5f * s, 2, 3}));
        EXPECT_TRUE(std::signbit(p.normal.x));
        EXPECT_EQ(p.normal, (Vector3{0, 0.6f, 0.8f}));
        EXPECT_EQ(p.orientation.x, 0.5f);
        EXPECT_EQ(p.orientation.w, -0.5f);
        EXPECT_EQ(p.start_time, 0.0f);
        EXPECT_EQ(p.end_time, 10.0f);
        EXPECT_EQ(p.bounce_count, 7);
    }
}

TEST_F(UpdaterTest, VelocityCurvesDriveTheirRangesOnly) {
    ParticleEffect& e = effect("num_particles='8'",
                               "<velocity_controller>"
                               "<assign_particle range='3 3' interpolation='linear'>"
                               "<key t='0' v='0 0 0'/><key t='1' v='10 0 0'/></assign_particle>"
                               "<assign_particle range='5 7' interpolation='Linear'>"
                               "<key t='0' v='0 0 0'/><key t='1' v='10 0 0'/></assign_particle>"
                               "<assign_particle range='7 9'><key t='0' v='1 1 1'/></assign_particle>"
                               "<assign_particle index='2147483647'><key t='0' v='1 1 1'/></assign_particle>"
                               "<assign_particle range='2147483647'><key t='0' v='1 1 1'/></assign_particle>"
                               "</velocity_controller>");
    ParticleContainer particles(8, 8);
    for (Particle& p : particles.particles) {
        p.start_time = 0.0f;
        p.end_time = 2.0f;
    }
    // u = t / life = 0.5.
    e.updater().update(particles, 1.0f, 0.5f, Matrix4());
    EXPECT_EQ(particles.particles[3].velocity, (Vector3{5, 0, 0})) << "linear";
    EXPECT_EQ(particles.particles[3].position, (Vector3{2.5f, 0, 0}));
    EXPECT_EQ(particles.particles[5].velocity, (Vector3{0, 0, 0})) << "a capital L steps";
    EXPECT_EQ(particles.particles[4].velocity, (Vector3{})) << "not covered";
    EXPECT_EQ(particles.particles[7].velocity, (Vector3{})) << "a range past the particles is skipped whole";
}

// Each frame runs every curve over its range: a file's few bytes per curve
// must not make a frame without end. Past 2^20 selected in all, the rest
// are left out (a range past any container counts too: it is never run).
TEST_F(UpdaterTest, VelocityCurvesSelectABoundedNumberOfParticles) {
    std::string curves = "<velocity_controller>";
    for (int i = 0; i < 1024; ++i) curves += "<assign_particle range='0 1024'/>";
    curves += "<assign_particle index='0'/></velocity_controller>";
    testing::internal::CaptureStderr();
    ParticleEffect& e = effect("num_particles='1024'", curves);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dynamic_cast<EffectClasses::VelocityUpdater&>(e.updater()).assignments().size(), 1024u);
    EXPECT_NE(told.find("left out"), std::string::npos) << told;
}

TEST_F(UpdaterTest, ExpressionsPlaceParticlesByTheirAge) {
    ParticleEffect& defaults = effect("gravity='0 0 -10' position_program=''");
    ParticleContainer particles(1, 1);
    particles.particles[0] = moving();
    particles.particles[0].start_time = 1.0f;
    defaults.updater().update(particles, 3.0f, 0.0f, turned());
    // The empty position program is its constant zero; gravity x age squared.
    EXPECT_EQ(particles.particles[0].world_position, (Vector3{10, 0, -40}));

    ParticleEffect& standard = effect("gravity_program='gravity * (t * t)' gravity='0 0 -10' align='normal'");
    standard.updater().update(particles, 3.0f, 0.0f, turned());
    // position + velocity x age, turned and moved; then the gravity in the world.
    EXPECT_EQ(particles.particles[0].world_position, (Vector3{10, 2, -40}));
    EXPECT_EQ(particles.particles[0].position, (Vector3{})) << "the particle's own values stay";

    EXPECT_THROW(effect("position_program='no_such_name'"), ErrorWithCStack);
}

}  // namespace
}  // namespace kvr::test
