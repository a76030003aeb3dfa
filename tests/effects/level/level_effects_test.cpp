// The level's visual effects and effect surfaces as level parts of the
// World: loaded from the level, found by scripts, stopped and deleted with
// the level, in their place among the other parts.
#include "effects/level/level_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "effects/effect_manager.h"
#include "effects/surfaces/effect_surface.h"
#include "game/world/test_level_part.h"
#include "game/world/world.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/culling_manager.h"
#include "scene/model/scene_model_test_support.h"
#include "script/member_conversion.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr::test {
namespace {

using script::idstring;
using script::ScriptValue;

// A surface over the lamp; two left out (no such object, no effect).
constexpr const char* level_text = R"(<level>
  <load_scene file="\levels\yard\yard.torvan">
    <effect_surface name="glow" object="lamp" effect="spark" spawn_rate="5"/>
    <effect_surface name="lost" object="nowhere" effect="spark"/>
    <effect_surface name="plain" object="lamp"/>
  </load_scene>
</level>)";

constexpr const char* effects_text =
    "<effects><effect name='spark'><particle_effect time='10'><visualizer type='halo'><data image='spark'/>"
    "<assign_particle index='0'/></visualizer></particle_effect></effect></effects>";

class LevelEffectsTest : public ::testing::Test, private StartedUp<StartUpLibrary::effects_level> {
protected:
    LevelEffectsTest() {
        system.set_device(&device);
        init_havok_base_system();
        ModelFile scene;
        scene.model("lamp", {-10, -10, -10}, {10, 10, 10})->set_local_position({0, 0, 100});
        files.data.write("levels/yard/yard.torvan", scene.bytes());
        files.data.write("levels/yard/level.xml", level_text);
        files.data.write("data/effects/e_test.xml", effects_text);
        world->effects().load("\\data\\effects\\");
        parts.join(*world);
    }
    ~LevelEffectsTest() override {
        world.reset();
        shutdown_havok_base_system();
    }

    std::int32_t spawn() { return world->effects().spawn_effect(idstring("spark"), EffectSpawnParameters{}); }
    std::size_t running() const { return world->effects().main_list().entries.size(); }
    ScriptValue call_surface(const char* name) {
        script::ArgumentList arguments{ScriptValue::from_idstring(idstring(name))};
        return self.get_member(idstring("effect_surface"), true).call(arguments);
    }
    bool grouped(const EffectSurface* surface) const {
        const auto& members = world->default_group()->visible_members();
        return std::find(members.begin(), members.end(), surface) != members.end();
    }

    XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
    std::unique_ptr<World> world = std::make_unique<World>("\\data\\textures\\world\\");
    ScriptValue self = world->make_value();
    LevelEffects parts;
};

TEST_F(LevelEffectsTest, ALevelsEffectSurfaceIsFoundDrawnAndDeletedWithTheLevel) {
    world->load("\\levels\\yard\\level.xml");
    LevelEffectSurfaces* surfaces = LevelEffectSurfaces::of(*world);
    ASSERT_EQ(surfaces, &parts.surfaces());
    ASSERT_EQ(surfaces->surfaces().size(), 1u);
    EffectSurface* glow = surfaces->surface(idstring("glow"));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(surfaces->surface(idstring("plain")), nullptr);
    EXPECT_EQ(script::to_native<EffectSurface>(call_surface("glow")), glow);
    EXPECT_TRUE(call_surface("lost").is_void());
    EXPECT_TRUE(grouped(glow));
    world->update(1.0f / 30.0f);

    world->clear_objects();
    EXPECT_TRUE(surfaces->surfaces().empty());
    EXPECT_TRUE(call_surface("glow").is_void());
}

// The effects stop after the parts below them (the decals', the physics
// effects') and before those above (the water's); leaving stops them and
// deletes the surfaces while the World goes on.
TEST_F(LevelEffectsTest, EffectsStopInTheirPlaceAmongTheLevelsPartsAndWhenThePartsLeave) {
    world->load("\\levels\\yard\\level.xml");
    TestLevelPart below(*world, 185);
    TestLevelPart above(*world, 190);
    std::vector<std::string> seen;
    const auto record = [this, &seen](const char* who) {
        seen.push_back(std::string(who) + " " + std::to_string(running()) + " " +
                       std::to_string(parts.surfaces().surfaces().size()));
    };
    below.on_level_reset = [&record] { record("below reset"); };
    above.on_level_reset = [&record] { record("above reset"); };
    below.on_level_cleared = [&record] { record("below cleared"); };
    above.on_level_cleared = [&record] { record("above cleared"); };
    ASSERT_GT(spawn(), 0);
    world->update(1.0f / 30.0f);
    world->reset_dynamic_state();
    ASSERT_GT(spawn(), 0);
    world->clear_objects();
    EXPECT_EQ(seen, (std::vector<std::string>{"below reset 1 1", "above reset 0 1", "below cleared 1 1",
                                              "above cleared 0 0"}));

    world->load("\\levels\\yard\\level.xml");
    ASSERT_GT(spawn(), 0);
    const std::size_t grouped_before = world->default_group()->visible_members().size();
    parts.leave();
    EXPECT_EQ(running(), 0u);
    EXPECT_EQ(LevelEffectSurfaces::of(*world), nullptr);
    EXPECT_TRUE(parts.surfaces().surfaces().empty());
    EXPECT_EQ(world->default_group()->visible_members().size(), grouped_before - 1);
    // The World goes on without them: nothing updates or stops its effects.
    ASSERT_GT(spawn(), 0);
    world->update(1.0f / 30.0f);
    world->reset_dynamic_state();
    EXPECT_EQ(running(), 1u);
}

}  // namespace
}  // namespace kvr::test
