// The effect physics' fluids and particle worlds as the engine runs them: a
// level plays a fountain and a debris effect through the real start-up,
// with the stand-in's emulated hardware on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "effects/composite_effects.h"
#include "effects/effect_manager.h"
#include "effects/fluids/fluid_effect.h"
#include "effects/particles/novodex_updater.h"
#include "effects/particles/particle_effect.h"
#include "physics/effects/novodex_interface.h"
#include "render/d3d9/adapters.h"
#include "render/model/model.h"
#include "script/libraries/timer_manager.h"
#include "support/scoped_environment.h"

namespace kvr {
namespace {

constexpr const char* render_template = R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)";

class EffectPhysicsStartUp : public ::testing::TestWithParam<bool>, protected test::StartUpFolder {
protected:
    EffectPhysicsStartUp() {
        // The game's clocks run on the system's counter whatever an earlier
        // test left.
        TimerManager& timers = TimerManager::instance();
        timers.clock = HighResolutionClock();
        timers.pausable.play();
        timers.game_animation.play();
        folder.tree.write("Context.XML",
                          std::string("<context><compile scripts='false' xml='false'/>"
                                      "<physics novodex='hardware_or_software' emulated_hardware='") +
                              (GetParam() ? "true" : "false") + "'/></context>");
        folder.tree.write("data/sb_templates/sb_render.xml", render_template);
        folder.tree.write("data/settings/layers.xml", "<render_layers/>");
        folder.tree.write("data/settings/scenes.xml", "<scenes><scene name='stage' type='scene'/></scenes>");
        folder.tree.write(
            "data/effects/e_water.xml",
            "<effects><effect name='fountain'><fluid time='60'><fluid_properties max_particles='400'/>"
            "<particles num='10' velocity='0 0 200' random_position='5 5 5'/>"
            "<emitter rate='120' velocity='400' dimension='10'/>"
            "<visualizer><data image='drop' size='6'/></visualizer></fluid></effect>"
            "<effect name='debris'><particle_effect time='60' num_particles='6' velocity='0 0 300'>"
            "<novodex shape='box' dimensions='10 10 10' max_particles='20'/>"
            "<visualizer type='halo'><data image='chip'/><assign_particle range='0 6'/></visualizer>"
            "</particle_effect></effect></effects>");
        folder.tree.write(
            "data/main.tsf",
            "import Application, File, Math, World;\nobject out, frames;\n"
            "init() { out := File.open(\"/console/out\", \"w\"); frames := 0;\n"
            "  out.print(World.play_effect(\"fountain\", Math.Vector3(0, 0, 0)), \" \",\n"
            "            World.play_effect(\"debris\", Math.Vector3(0, 0, 100)), \"\\n\"); }\n"
            "update(t, s) { frames := frames + 1; if (frames >= 20) { Application.quit(); } }\n");
    }
};

TEST_P(EffectPhysicsStartUp, ALevelPlaysAFountainAndFlyingDebris) {
    const bool hardware = GetParam();
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    ASSERT_NE(NovodexInterface::instance(), nullptr);
    EXPECT_EQ(novodex::hardware_active(), hardware);
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), hardware ? "1 2\n" : "-1 1\n")
        << "without hardware the fountain is an empty effect";

    const EffectManager* effects = EffectManager::instance();
    ASSERT_NE(effects, nullptr);
    auto* fountain = dynamic_cast<EffectClasses::FluidEffect*>(
        effects->effect(effects->find_effect_id(script::idstring("fountain"))));
    EXPECT_EQ(fountain != nullptr, hardware) << "fluids only with hardware";
    if (fountain != nullptr) {
        ASSERT_NE(fountain->fluid(), nullptr);
        EXPECT_GT(fountain->fluid()->particle_count(), 0u) << "the fountain sprays";
        // Built from the step before the frame's last one.
        EXPECT_GT(fountain->visual().quads.size(), 0u) << "drawn";
    } else {
        EXPECT_NE(dynamic_cast<EffectClasses::EmptyEffect*>(
                      effects->effect(effects->find_effect_id(script::idstring("fountain")))),
                  nullptr);
    }

    auto* debris = dynamic_cast<EffectClasses::ParticleEffect*>(
        effects->effect(effects->find_effect_id(script::idstring("debris"))));
    ASSERT_NE(debris, nullptr);
    auto* updater = dynamic_cast<EffectClasses::NovodexUpdater*>(&debris->updater());
    ASSERT_NE(updater, nullptr);
    ASSERT_NE(updater->world(), nullptr);
    EXPECT_EQ(updater->world()->scene()->hardware(), hardware);
    EXPECT_EQ(updater->world()->live().size(), 6u) << "every chip flies as a body";
}

INSTANTIATE_TEST_SUITE_P(EmulatedHardware, EffectPhysicsStartUp, ::testing::Bool());

// A 30th of a second per reading: the same flight however fast the test
// runs.
std::int64_t ground_frame_counts = 0;
std::int64_t ground_frame_clock() { return ground_frame_counts += 33; }

// The level's own ground (a body of no unit, its middle far from where the
// effects play) catches the fountain's drops and the flying debris.
class EffectPhysicsOnTheGround : public ::testing::Test, protected test::StartUpFolder {
protected:
    EffectPhysicsOnTheGround() {
        TimerManager& timers = TimerManager::instance();
        timers.clock.set_source(ground_frame_clock, 1000);
        timers.pausable.play();
        timers.game_animation.play();
        test::DataTree& tree = folder.tree;
        tree.write("Context.XML",
                   "<context><compile scripts='false' xml='false'/>"
                   "<physics novodex='hardware_or_software' emulated_hardware='true'/></context>");
        write_world_scene();
        auto* ground = new Model;
        ground->set_name(script::idstring("ground"));
        BoundingVolume volume;
        volume.min = {-2000, -2000, -50};
        volume.max = {2000, 2000, 50};
        volume.radius = volume.max.length();
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        ground->set_bounding_volume(volume);
        // Its top at z = 0, its middle 15 m from the effects.
        ground->set_local_position({1500, 0, -50});
        tree.write("data/scenes/yard.torvan", test::scene_file_bytes({ground}));
        write_level("yard", R"(<level><load_scene file="\data\scenes\yard.torvan">
  <bodies name="props" fixed="true"><s name="ground" collision_type="box"/></bodies>
</load_scene></level>)");
        tree.write(
            "data/effects/e_water.xml",
            "<effects><effect name='fountain'><fluid time='60'>"
            "<fluid_properties max_particles='400' particle_life_time='20'/>"
            "<sample mirror_radius='600' min_area='0'/>"
            "<particles num='40' velocity='0 0 200' random_velocity='60 60 20' random_position='10 10 0'/>"
            "<visualizer><data image='drop' size='6'/></visualizer></fluid></effect>"
            "<effect name='debris'><particle_effect time='60' num_particles='6' velocity_min='-150 -150 250'"
            " velocity_max='150 150 350'>"
            "<novodex shape='box' dimensions='10 10 10' max_particles='20' kill_sleeping='false'/>"
            "<visualizer type='halo'><data image='chip'/><assign_particle range='0 6'/></visualizer>"
            "</particle_effect></effect></effects>");
        tree.write("data/main.tsf",
                   "import Application, File, Math, World;\nobject frames;\n"
                   "init() { frames := 0; World.load(\"/data/world/yard.xml\");\n"
                   "  World.play_effect(\"fountain\", Math.Vector3(0, 0, 20));\n"
                   "  World.play_effect(\"debris\", Math.Vector3(0, 0, 100)); }\n"
                   "update(t, s) { frames := frames + 1; if (frames >= 90) { Application.quit(); } }\n");
    }
    ~EffectPhysicsOnTheGround() override { TimerManager::instance().clock = HighResolutionClock(); }
};

TEST_F(EffectPhysicsOnTheGround, TheFountainPoolsAndTheDebrisRestsOnTheLevelsGround) {
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    engine.run();
    EXPECT_EQ(engine.script_stack_text(), "");

    const EffectManager* effects = EffectManager::instance();
    ASSERT_NE(effects, nullptr);
    auto* fountain = dynamic_cast<EffectClasses::FluidEffect*>(
        effects->effect(effects->find_effect_id(script::idstring("fountain"))));
    ASSERT_NE(fountain, nullptr);
    ASSERT_NE(fountain->fluid(), nullptr);
    const NovodexFluid& fluid = *fountain->fluid();
    ASSERT_EQ(fluid.particle_count(), 40u) << "no drop lost";
    // They came down from a rise of 20 cm and pile up on the ground.
    float lowest = 1000.0f;
    for (std::uint32_t i = 0; i < fluid.particle_count(); ++i) {
        const float z = fluid.particles()[i].position.z * 100.0f;
        EXPECT_GT(z, -10.0f) << "drop " << i << " fell through the ground";
        EXPECT_LT(z, 60.0f) << "drop " << i << " is still up";
        lowest = std::min(lowest, z);
    }
    EXPECT_LT(lowest, 10.0f) << "the lowest drops lie on the ground";

    auto* debris = dynamic_cast<EffectClasses::ParticleEffect*>(
        effects->effect(effects->find_effect_id(script::idstring("debris"))));
    ASSERT_NE(debris, nullptr);
    auto* updater = dynamic_cast<EffectClasses::NovodexUpdater*>(&debris->updater());
    ASSERT_NE(updater, nullptr);
    ASSERT_NE(updater->world(), nullptr);
    ASSERT_EQ(updater->world()->live().size(), 6u);
    for (const NovodexParticleWorld::Entry& chip : updater->world()->live()) {
        ASSERT_NE(chip.particle.position, nullptr);
        EXPECT_GT(chip.particle.position->z, 0.0f) << "a chip fell through the ground";
        EXPECT_LT(chip.particle.position->z, 12.0f) << "a chip lies on the ground";
    }
}

}  // namespace
}  // namespace kvr
