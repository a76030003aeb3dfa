// The effect physics' fluids and particle worlds as the engine runs them: a
// level plays a fountain and a debris effect through the real start-up,
// with the stand-in's emulated hardware on and off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application_test_support.h"
#include "effects/composite_effects.h"
#include "effects/effect_manager.h"
#include "effects/fluids/fluid_effect.h"
#include "effects/particles/novodex_updater.h"
#include "effects/particles/particle_effect.h"
#include "physics/effects/novodex_interface.h"
#include "render/d3d9/adapters.h"
#include "script/libraries/timer_manager.h"
#include "support/scoped_environment.h"

namespace kvr {
namespace {

constexpr const char* render_template = R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)";

class EffectPhysicsStartUp : public ::testing::TestWithParam<bool> {
protected:
    EffectPhysicsStartUp() {
        // The game's clocks run on the system's counter whatever an earlier
        // test left.
        TimerManager& timers = TimerManager::instance();
        timers.clock = HighResolutionClock();
        timers.pausable.play();
        timers.game_animation.play();
        wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
            displays.push_back({"Test card", "test", {{640, 480, 60}}});
            return true;
        });
        folder.tree.write("Context.XML", std::string("<context><compile scripts='false' xml='false'/>"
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
    ~EffectPhysicsStartUp() override { wd3d::set_display_source({}); }

    test::DataFolder folder;
    test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window{"Torvan test", 640, 480};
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
    auto* fountain = dynamic_cast<EffectClasses::FluidEffect*>(effects->effect(effects->find_effect_id(script::idstring("fountain"))));
    EXPECT_EQ(fountain != nullptr, hardware) << "fluids only with hardware";
    if (fountain != nullptr) {
        ASSERT_NE(fountain->fluid(), nullptr);
        EXPECT_GT(fountain->fluid()->particle_count(), 0u) << "the fountain sprays";
        // Built from the step before the frame's last one.
        EXPECT_GT(fountain->visual().quads.size(), 0u) << "drawn";
    } else {
        EXPECT_NE(dynamic_cast<EffectClasses::EmptyEffect*>(effects->effect(effects->find_effect_id(script::idstring("fountain")))), nullptr);
    }

    auto* debris = dynamic_cast<EffectClasses::ParticleEffect*>(effects->effect(effects->find_effect_id(script::idstring("debris"))));
    ASSERT_NE(debris, nullptr);
    auto* updater = dynamic_cast<EffectClasses::NovodexUpdater*>(&debris->updater());
    ASSERT_NE(updater, nullptr);
    ASSERT_NE(updater->world(), nullptr);
    EXPECT_EQ(updater->world()->scene()->hardware(), hardware);
    EXPECT_EQ(updater->world()->live().size(), 6u) << "every chip flies as a body";
}

INSTANTIATE_TEST_SUITE_P(EmulatedHardware, EffectPhysicsStartUp, ::testing::Bool());

}  // namespace
}  // namespace kvr
