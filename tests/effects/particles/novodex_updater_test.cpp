#include "effects/particles/novodex_updater.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "effects/effect_test_support.h"
#include "physics/effects/effects_test_support.h"
#include "physics/effects/novodex_interface.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using EffectClasses::NovodexUpdater;
using EffectClasses::ParticleEffect;

class NovodexUpdaters : public EffectTest {
protected:
    void start(bool hardware, NovodexMode mode = NovodexMode::hardware_or_software) {
        kit.hardware = hardware;
        novodex.emplace(mode);
    }
    ParticleEffect& effect(const std::string& novodex_attributes) {
        XMLParser document;
        document.parse_memory("<particle_effect num_particles='2' normal_align='velocity'><novodex " + novodex_attributes +
                              "/><visualizer type='halo'><assign_particle index='0'/></visualizer></particle_effect>");
        made_ = ParticleEffect::parse(document.root, manager);
        if (!made_) throw std::runtime_error("no effect");
        return static_cast<ParticleEffect&>(*made_);
    }
    NovodexUpdater& updater(const std::string& novodex_attributes = "") {
        auto* chosen = dynamic_cast<NovodexUpdater*>(&effect(novodex_attributes).updater());
        if (chosen == nullptr) throw std::runtime_error("not the novodex updater");
        return *chosen;
    }

    TestKit kit;
    std::optional<NovodexInterface> novodex;
    std::unique_ptr<EffectClasses::EffectProducer> made_;
};

TEST_F(NovodexUpdaters, ChosenOnlyWhileTheEffectPhysicsRuns) {
    start(false, NovodexMode::disabled);
    EXPECT_EQ(dynamic_cast<NovodexUpdater*>(&effect("").updater()), nullptr);
    novodex.reset();
    start(false, NovodexMode::software);
    EXPECT_NE(dynamic_cast<NovodexUpdater*>(&effect("").updater()), nullptr);
}

TEST_F(NovodexUpdaters, HardwareIsAskedForOnlyWithTrueAndActiveHardware) {
    struct Case {
        bool found;
        const char* attribute;
        bool hardware;
    } cases[] = {
        {true, "", true},
        {true, "hardware='TRUE'", false},
        {true, "hardware='false'", false},
        {false, "hardware='true'", false},
    };
    for (const Case& c : cases) {
        novodex.reset();
        start(c.found);
        EXPECT_EQ(updater(c.attribute).settings().hardware, c.hardware) << c.attribute << " " << c.found;
    }
    EXPECT_FLOAT_EQ(updater("mirror_radius='800' radius='4'").settings().mirror_radius, 800.0f);
}

TEST_F(NovodexUpdaters, OneWorldServesEveryInstanceAndStepsOnceAFrame) {
    start(true);
    NovodexUpdater& u = updater("mirror_radius='500'");
    ParticleContainer a(2, 2);
    ParticleContainer b(2, 2);
    u.start(a, 0.0f, {});
    ASSERT_NE(u.world(), nullptr);
    EXPECT_TRUE(u.world()->scene()->hardware());
    EXPECT_FLOAT_EQ(u.world()->mirror_radius, 500.0f);
    EXPECT_TRUE(u.world()->align_to_velocity);
    NovodexParticleWorld* world = u.world();
    Matrix4 spawn;
    spawn.m[3][0] = 100.0f;
    a.particles[0].world_position = {0, 0, 10};
    a.particles[0].velocity = {1, 0, 0};
    a.particles[0].end_time = 5.0f;
    u.init_particle(a, a.particles[0], spawn, 0.0f);
    EXPECT_EQ(a.particles[0].world_position, (Vector3{100, 0, 10})) << "carried into world space";
    EXPECT_FALSE(world->sample_pending) << "the first particle took the sample";
    u.start(b, 0.0f, {});
    EXPECT_EQ(u.world(), world) << "shared";
    EXPECT_TRUE(world->sample_pending) << "every start arms the sample";
    u.init_particle(b, b.particles[0], spawn, 0.0f);
    EXPECT_EQ(world->pending_count(), 2u);

    ++TimerManager::instance().frame_number;
    TimerManager::instance().game.advance(0.1f);
    u.update(a, 0.0f, 0.0f, spawn);
    EXPECT_EQ(world->live().size(), 2u);
    // The world's own copy of the actors' motion is all a frame does.
    a.particles[0].world_position = {};
    u.update(b, 0.0f, 0.0f, spawn);
    EXPECT_EQ(a.particles[0].world_position, Vector3{}) << "stepped once this frame";

    u.stop(a);
    ASSERT_EQ(u.world(), world);
    EXPECT_EQ(world->live().size(), 1u) << "the stopped instance's particle left the world";
    u.stop(b);
    EXPECT_EQ(u.world(), nullptr);
    EXPECT_FALSE(u.is_finished());
    novodex->set_failed();
    EXPECT_TRUE(u.is_finished()) << "a failed effect physics ends the instances";
}

TEST_F(NovodexUpdaters, AScriptEndingTheLastInstanceInsideTheWorldsStepLeavesTheWorldWhole) {
    // The "havok" shape spawns a unit, whose scripts may stop the effect:
    // the world that is spawning must outlive that call.
    start(false, NovodexMode::software);
    NovodexUpdater& u = updater("shape='havok' unit='crate' body='box'");
    ParticleContainer a(2, 2);
    struct Restore {
        NovodexHandlers saved = novodex_handlers();
        ~Restore() { novodex_handlers() = saved; }
    } restore;
    int spawned = 0;
    novodex_handlers().spawn_template_unit = [&](script::idstring, script::idstring) {
        ++spawned;
        u.stop(a);
        return std::pair<script::ScriptValue, const Body*>{};
    };
    u.start(a, 0.0f, {});
    a.particles[0].end_time = 5.0f;
    u.init_particle(a, a.particles[0], Matrix4{}, 0.0f);
    ++TimerManager::instance().frame_number;
    TimerManager::instance().game.advance(0.1f);
    u.update(a, 0.0f, 0.0f, Matrix4{});
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(u.world(), nullptr) << "gone once its step returned";
    EXPECT_EQ(u.instance_count(), 0);
}

}  // namespace
}  // namespace kvr::test
