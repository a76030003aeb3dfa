#include "effects/fluids/fluid_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "effects/composite_effects.h"
#include "effects/effect_test_support.h"
#include "physics/effects/effects_test_support.h"
#include "physics/effects/novodex_interface.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using EffectClasses::FluidEffect;
using EffectClasses::FluidVisual;

const char* const fountain =
    "<effect name='fountain'><fluid time='5'>"
    "<fluid_properties max_particles='500' particle_life_time='2'/>"
    "<emitter rate='200' velocity='300' dimension='20'/>"
    "<visualizer><data image='Drop' size='8' billboard_type='normal'/></visualizer>"
    "</fluid></effect>";

class FluidEffects : public EffectTest {
protected:
    // The fluids go before the interface.
    ~FluidEffects() override { manager.kill_all_effects(); }
    void start(bool hardware) {
        kit.hardware = hardware;
        novodex.emplace(hardware ? NovodexMode::hardware_or_software : NovodexMode::software);
    }
    // The next frame: the kit's step, then the game's frame count, the
    // timer and the effects, which read what the step wrote.
    void frame(float seconds = 1.0f / 30.0f) {
        novodex->update(seconds);
        ++TimerManager::instance().frame_number;
        step(seconds);
    }
    FluidEffect* fluid_effect() { return dynamic_cast<FluidEffect*>(manager.effect(manager.find_effect_id(script::idstring("fountain")))); }

    TestKit kit;
    std::optional<NovodexInterface> novodex;
};

TEST_F(FluidEffects, WithoutHardwareAFluidIsAnEmptyEffect) {
    start(false);
    load(fountain);
    const auto id = manager.find_effect_id(script::idstring("fountain"));
    ASSERT_GE(id, 0);
    EXPECT_NE(dynamic_cast<EffectClasses::EmptyEffect*>(manager.effect(id)), nullptr);
}

TEST_F(FluidEffects, InstancesShareOneFluidThatLivesWhileAnyRuns) {
    start(true);
    load(fountain);
    FluidEffect* effect = fluid_effect();
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->time(), 5.0f);
    EXPECT_EQ(effect->fluid(), nullptr);
    const std::int32_t first = spawn("fountain", {0, 0, 100});
    spawn("fountain", {300, 0, 100});
    ASSERT_NE(effect->fluid(), nullptr);
    EXPECT_EQ(effect->instance_count(), 2);
    EXPECT_EQ(effect->fluid()->emitter_count(), 2u) << "one emitter a start";
    for (int i = 0; i < 10; ++i) frame();
    const std::size_t shown = effect->visual().quads.size();
    EXPECT_GT(shown, 20u);
    EXPECT_EQ(shown, effect->fluid()->particle_count()) << "one quad a particle, built once a frame";
    EXPECT_FLOAT_EQ(effect->visual().quads[0].size.x, 8.0f);
    EXPECT_GT(effect->visual().quads[0].normal.length(), 0.99f) << "normal-locked quads carry the motion";

    manager.stop_effect(first);
    frame();
    EXPECT_EQ(effect->instance_count(), 1);
    EXPECT_NE(effect->fluid(), nullptr);
    for (int i = 0; i < 160; ++i) frame();
    EXPECT_EQ(effect->instance_count(), 0) << "ended after its time";
    EXPECT_EQ(effect->fluid(), nullptr) << "the last release deleted the fluid";
    EXPECT_TRUE(novodex->scenes().empty());
    spawn("fountain");
    EXPECT_NE(effect->fluid(), nullptr) << "the next start makes a new one";
}

// Quads from hand-made particles (kit units): age 1 s of a 2 s life.
class FluidVisuals : public EffectTest {
protected:
    FluidVisual read(const std::string& text) {
        XMLParser document;
        EXPECT_TRUE(document.parse_memory(text));
        FluidVisual visual;
        visual.read(document.root, manager);
        return visual;
    }
    FluidParticle particle{{1, 2, 3}, {3, 4, 0}, 1.0f, 500.0f};
};

TEST_F(FluidVisuals, WithoutControllersQuadsTurnWithTheirAgeInOpaqueWhite) {
    FluidVisual visual = read("<visualizer><data rotation_speed='90' origo='0 1' opacity='77'/></visualizer>");
    visual.rebuild(&particle, 1, 2.0f);
    ASSERT_EQ(visual.quads.size(), 1u);
    const BillboardQuad& q = visual.quads[0];
    EXPECT_NEAR(q.angle, 1.5707963f, 1e-5f) << "a quarter turn a second of age";
    EXPECT_EQ(q.position, (Vector3{100, 200, 300}));
    EXPECT_EQ(q.color, 0xffffffffu) << "opaque white without any controller";
    EXPECT_EQ(q.origo.y, 1.0f);
    EXPECT_EQ(q.size.x, 100.0f);
    EXPECT_EQ(q.normal, Vector3{}) << "camera-facing quads carry no normal";
    EXPECT_EQ(visual.billboard_key.render_template, script::idstring("Halo"));

    FluidVisual sized = read("<visualizer><data opacity='77'/><size_controller v='2 2'/></visualizer>");
    sized.rebuild(&particle, 1, 2.0f);
    EXPECT_EQ(sized.quads[0].color, 0x4dffffffu) << "with a controller the opacity counts";
    EXPECT_EQ(sized.quads[0].size.x, 200.0f);
}

TEST_F(FluidVisuals, ControllersReadTheirInputsBetweenMinAndMax) {
    FluidVisual visual = read(
        "<visualizer><data size='10 20'/>"
        "<size_controller source='velocity' min='0' max='10'><key t='0' v='0 0'/><key t='1' v='2 4'/></size_controller>"
        "<opacity_controller source='density' min='0' max='1000'><key t='0' v='0'/><key t='1' v='200'/></opacity_controller>"
        "<color_controller source='height' min='0' max='600'><key t='0' v='0 0 0'/><key t='1' v='100 200 300'/></color_controller>"
        "<rotation_controller source='bogus'><key t='0' v='0'/><key t='1' v='180'/></rotation_controller>"
        "</visualizer>");
    EXPECT_EQ(visual.rotation_input.source, EffectClasses::ControllerInput::time) << "an unknown source keeps time";
    visual.rebuild(&particle, 1, 2.0f);
    const BillboardQuad& q = visual.quads[0];
    EXPECT_NEAR(q.size.x, 10.0f, 1e-4f) << "speed 5 of 0-10: the controller at 0.5";
    EXPECT_NEAR(q.size.y, 40.0f, 1e-4f);
    EXPECT_EQ(q.color >> 24, 100u) << "density 500 of 0-1000";
    EXPECT_EQ(q.color & 0xffffffu, 0x326496u) << "height 300 of 0-600";
    EXPECT_NEAR(q.angle, 1.5707963f, 1e-4f) << "age 1 of 2 s: 90 degrees";
}

// An input range of no width (min = max), or a fluid whose particles live
// no time, gives 0/0 for a particle at that very value: the controllers
// start from their first key, the quads take no NaN.
TEST_F(FluidVisuals, AnInputRangeOfNoWidthGivesNoNaN) {
    FluidVisual visual = read(
        "<visualizer><data size='10 20'/>"
        "<size_controller source='velocity' min='5' max='5'><key t='0' v='1 1'/><key t='1' v='2 4'/></size_controller>"
        "<rotation_controller><key t='0' v='0'/><key t='1' v='180'/></rotation_controller>"
        "</visualizer>");
    FluidParticle still = particle;
    still.life = 0.0f;
    visual.rebuild(&still, 1, 0.0f);
    const BillboardQuad& q = visual.quads[0];
    EXPECT_EQ(q.size.x, 10.0f) << "speed 5 of 5-5: the first key";
    EXPECT_EQ(q.size.y, 20.0f);
    EXPECT_EQ(q.angle, 0.0f) << "age 0 of a life of 0: the first key";
}

TEST_F(FluidVisuals, ColourKeysBeyondAnIntegerGiveTheirLowByte) {
    FluidVisual visual =
        read("<visualizer><color_controller v='-1e12 -2 258'/><opacity_controller v='inf'/></visualizer>");
    visual.rebuild(&particle, 1, 2.0f);
    EXPECT_EQ(visual.quads[0].color, 0x00fe02u);
}

}  // namespace
}  // namespace kvr::test
