#include "effects/physical/physics_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "effects/physical/physics_effect_manager.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_manager_fixture.h"
#include "game/world/surfaces/level_surfaces.h"
#include "game/world/world.h"
#include "game/world/world_query.h"
#include "game/world/world_script.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/image_test_support.h"
#include "render/line_object_3d.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/surfaces/water_surface.h"
#include "scene/model/scene_model_test_support.h"
#include "script/libraries/timer_manager.h"
#include "script/script_error.h"
#include "support/started_up.h"
#include "utility/system/console_commands.h"
#include "xml/xml_file_support.h"

namespace kvr::physics_effects {
namespace {

using script::idstring;
using script::ScriptValue;

// A crate above a fixed ground, and a second crate far off.
constexpr const char* effects_level = R"(<level><load_scene file="\levels\yard\yard.torvan">
  <body name="crate"><s name="crate" collision_type="box" mass="10"/></body>
  <body name="far_crate"><s name="far_crate" collision_type="box" mass="10"/></body>
  <bodies name="props" fixed="true"><s name="ground" collision_type="box"/></bodies>
</load_scene></level>)";

class PhysicsEffects : public ::testing::Test, private test::StartedUp<StartUpLibrary::effects_physical> {
protected:
    PhysicsEffects() {
        system.set_device(&device);
        init_havok_base_system();
        TimerManager::instance().game.set_time(0.0f);
    }
    ~PhysicsEffects() override {
        world.reset();
        TimerManager::instance().game.set_time(0.0f);
        record_world_view({});
        shutdown_havok_base_system();
    }

    void write_effects(const std::string& file, const std::string& text) { files.data.write("data/effects/" + file, text); }

    // The World loads its definitions when it is made.
    PhysicsEffectManager& make_world() {
        world = std::make_unique<World>("\\data\\textures\\world\\");
        surfaces.join(*world);
        auto* manager = dynamic_cast<PhysicsEffectManager*>(world->physic_effects());
        EXPECT_NE(manager, nullptr);
        return *manager;
    }
    PhysicsEffectManager& make_level() {
        test::ModelFile scene;
        scene.model("crate", {-10, -10, -10}, {10, 10, 10})->set_local_position({0, 0, 1000});
        scene.model("far_crate", {-10, -10, -10}, {10, 10, 10})->set_local_position({500, 0, 1000});
        scene.model("ground", {-6000, -500, -10}, {6000, 500, 10});
        files.data.write("levels/yard/yard.torvan", scene.bytes());
        files.data.write("levels/yard/level.xml", effects_level);
        PhysicsEffectManager& manager = make_world();
        world->load("\\levels\\yard\\level.xml");
        return manager;
    }
    Body& body(const char* name) { return *world->body(idstring(name)); }

    // The unit types of the unit manager's tests, each a box with one body.
    void make_units() {
        files.files.mount_disk("/", TORVAN_TEST_DATA "/game/units/manager/");
        files.data.write("units/box/box.mdl", test::box_model_file());
        test::register_test_extensions(database);
        database.load("\\units");
        world->make_unit_manager(database, {});
    }
    Unit* spawn(const char* type, const Vector3& at) {
        return world->unit_manager()->spawn_unit(idstring(type), at, GQuat{}, ScriptValue());
    }
    static Body& body_of(const Unit& unit) { return *unit.scene_model()->bodies().front(); }

    // Frames of one physics step (30 a second), the game timer along.
    void run_frames(int count) {
        for (int i = 0; i < count; ++i) {
            TimerManager::instance().game.advance(1.0f / 30.0f);
            world->update(1.0f / 30.0f + 0.0001f);
        }
    }

    static std::int32_t play(PhysicsEffectManager& manager, const char* effect, const ScriptValue& target) {
        return manager.play({ScriptValue::from_string(effect), target});
    }
    static ScriptValue at_origin() { return ScriptValue::from_vector3({0, 0, 0}); }

    test::XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
    UnitDatabase database;
    std::unique_ptr<World> world;
    LevelSurfaces surfaces;
};

TEST_F(PhysicsEffects, FilesOfTheFolderAndOneLevelBelowLoadWithDefaultsAndSameFileNames) {
    write_effects("p_main.xml", R"(<effects>
  <push name="kick" delay="0"/>
  <push name="tap" delay="0.0"/>
  <force name="lean" at=""/>
  <sphere name="near" slots=""/>
  <cone name="ahead" slots="3 4"/>
  <effect name="kick_it" duration="2"><unit action="kick"/><world action="kick" shape="near" freeze_on_cull="True"/></effect>
  <effect name="early"><unit action="later"/><body action="kick"/></effect>
  <push name="later"/>
  <effect name="twice"/>
  <effect name="twice"><unit action="tap"/></effect>
</effects>)");
    write_effects("more/p_other.xml", R"(<x><accelerate name="kick"/><effect><unit action="kick"/></effect></x>)");
    write_effects("more/deeper/p_deep.xml", R"(<x><effect name="deep"/></x>)");
    write_effects("e_visual.xml", R"(<x><effect name="visual"/></x>)");
    write_effects("p_broken.xml", "<x><effect name='broken'>");

    testing::internal::CaptureStderr();
    PhysicsEffectManager& manager = make_world();
    const std::string warnings = testing::internal::GetCapturedStderr();
    const EffectLoader::Definitions& loaded = manager.definitions();

    // Two levels only, "p_*.xml" only; a broken file adds nothing, and says why.
    EXPECT_NE(warnings.find("[PhysicsEffects] Cannot read the physics effect file "), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("p_broken.xml (1): "), std::string::npos) << warnings;
    EXPECT_EQ(manager.effect_index(idstring("deep")), -1);
    EXPECT_EQ(manager.effect_index(idstring("visual")), -1);
    EXPECT_EQ(manager.effect_index(idstring("broken")), -1);
    ASSERT_EQ(loaded.actions.size(), 5u);
    ASSERT_EQ(loaded.effects.size(), 5u);

    const auto& kick = dynamic_cast<const PushAction&>(*loaded.actions[0]);
    const auto& tap = dynamic_cast<const PushAction&>(*loaded.actions[1]);
    const auto& lean = dynamic_cast<const ForceAction&>(*loaded.actions[2]);
    EXPECT_FALSE(kick.delay_given);
    EXPECT_TRUE(tap.delay_given);
    EXPECT_TRUE(lean.at.given);
    EXPECT_FALSE(kick.at.given);
    EXPECT_EQ(manager.context().number(kick.mass.program), 1.0f);
    EXPECT_EQ(loaded.shapes[0]->slots, SlotMask::all());
    EXPECT_EQ(loaded.shapes[1]->slots, SlotMask::parse("3 4", SlotMask::all()));

    const Effect& kick_it = *loaded.effects[0];
    ASSERT_EQ(kick_it.applied_actions.size(), 2u);
    const auto& world_action = dynamic_cast<const WorldAction&>(*kick_it.applied_actions[1]);
    EXPECT_EQ(world_action.action, &kick);
    EXPECT_EQ(world_action.shape, loaded.shapes[0].get());
    EXPECT_EQ(world_action.culling_distance, 2000.0f);
    EXPECT_FALSE(world_action.freeze_on_cull);

    // An applied action naming a later action is left out, with a warning
    // at its element; the rest of the effect stays.
    const Effect& early = *loaded.effects[1];
    ASSERT_EQ(early.applied_actions.size(), 1u);
    EXPECT_NE(dynamic_cast<const BodyAction*>(early.applied_actions[0].get()), nullptr);
    EXPECT_NE(warnings.find("\"later\""), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("p_main.xml(8)"), std::string::npos) << warnings;

    // The other file's effect sees its own "kick", an acceleration.
    const Effect& unnamed = *loaded.effects[4];
    ASSERT_EQ(unnamed.applied_actions.size(), 1u);
    EXPECT_NE(dynamic_cast<const AccelerationAction*>(unnamed.applied_actions[0]->action), nullptr);
    EXPECT_EQ(manager.effect_index(idstring()), 4);

    // Of two effects of one name the later plays; the earlier keeps its
    // index and shares the name. The second is said.
    EXPECT_NE(
        warnings.find("p_main.xml(11): name=\"twice\" names a physics effect a second time; this later one "
                      "takes the name"),
        std::string::npos)
        << warnings;
    EXPECT_EQ(manager.effect_index(idstring("twice")), 3);
    EXPECT_EQ(manager.effect_name(2), idstring("twice"));
    const std::int32_t key = play(manager, "twice", at_origin());
    EXPECT_TRUE(manager.is_running(idstring("twice")));
    EXPECT_EQ(manager.effect_name(-1), idstring());
    EXPECT_EQ(manager.effect_name(5), idstring());
    EXPECT_EQ(key, 1);
}

TEST_F(PhysicsEffects, KeysStopsAndParameters) {
    write_effects("p_keys.xml", R"(<x>
  <push name="nudge" velocity="param2" delay="1"/>
  <effect name="hold"><unit action="nudge"/></effect>
</x>)");
    const ConsoleCommandRegistry console("XCMD");
    PhysicsEffectManager& manager = make_world();
    const ConsoleCommandRegistry::Command* command = console.find("pe");
    ASSERT_NE(command, nullptr) << "the manager offers the console its command";
    EXPECT_EQ(command->help, "control physics effects");
    // It has no words; whatever it is given is answered, not dropped.
    std::string answer;
    EXPECT_TRUE(console.run({"pe", "debug", "true"}, answer));
    EXPECT_EQ(answer, "pe: no words are defined for it; nothing changed\n");

    EXPECT_EQ(manager.play({ScriptValue::from_string("hold")}), -1);
    // Names of no effect are said, with the one meant when near.
    testing::internal::CaptureStderr();
    EXPECT_EQ(play(manager, "missing", at_origin()), -1);
    EXPECT_EQ(play(manager, "hodl", at_origin()), -1);
    // Asked again without a script (an animation key), a name is not said again.
    EXPECT_EQ(play(manager, "missing", at_origin()), -1);
    manager.stop(idstring("hld"));
    EXPECT_FALSE(manager.is_running(idstring("holt")));
    manager.set_parameter(idstring("hollow"), 1, ScriptValue::from_number(7.0f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[PhysicsEffects] No physics effect \"missing\"; nothing plays\n"
              "[PhysicsEffects] No physics effect \"hodl\"; nothing plays (did you mean hold?)\n"
              "[PhysicsEffects] No physics effect \"hld\"; nothing stops (did you mean hold?)\n"
              "[PhysicsEffects] No physics effect \"holt\"; it is not playing (did you mean hold?)\n"
              "[PhysicsEffects] No physics effect \"hollow\"; nothing changes\n");
    // A target of no usable kind starts nothing.
    EXPECT_THROW(play(manager, "hold", ScriptValue()), script::TSError);
    EXPECT_EQ(manager.running_count(), 0u);
    // Nor does a parameter that is no finite number, nor does it change a default.
    EXPECT_THROW(manager.play({ScriptValue::from_string("hold"), at_origin(),
                               ScriptValue::from_number(std::nanf(""))}),
                 script::TSError);
    EXPECT_EQ(manager.running_count(), 0u);
    EXPECT_THROW(manager.set_parameter(idstring("hold"), 1,
                                       ScriptValue::from_number(std::numeric_limits<float>::infinity())),
                 script::TSError);
    EXPECT_TRUE(manager.definitions().effects[0]->default_parameters.empty());

    // Set by name before any play: a default of every later play, unless
    // the play gives that parameter itself.
    manager.set_parameter(idstring("hold"), 1, ScriptValue::from_number(7.0f));
    const std::int32_t first = play(manager, "hold", at_origin());
    const std::int32_t second = manager.play({ScriptValue::from_string("hold"), at_origin(), ScriptValue::from_number(1.0f),
                                              ScriptValue::from_vector3({2, 3, 4})});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(manager.definitions().effects[0]->default_parameters.size(), 2u);

    manager.update(1.0f / 30.0f);
    EXPECT_EQ(manager.context().get(Variable::param2), (Vector3{2, 3, 4}));  // the second ran last
    manager.set_parameter(second, 1, ScriptValue::from_number(5.0f));
    manager.stop(first);
    manager.update(1.0f / 30.0f);
    EXPECT_EQ(manager.context().get(Variable::param2), (Vector3{5, 5, 5}));

    EXPECT_FALSE(manager.is_running(first));
    EXPECT_TRUE(manager.is_running(second));
    play(manager, "hold", at_origin());
    manager.stop(idstring("hold"));
    EXPECT_EQ(manager.running_count(), 0u);

    play(manager, "hold", at_origin());
    manager.stop_all();
    EXPECT_FALSE(manager.is_running(idstring("hold")));
    EXPECT_EQ(play(manager, "hold", at_origin()), 5) << "keys are never reused";
}

// A script's parameter number sizes nothing: past the fifth, which has
// the last variable, parameters are dropped; keys past the int range
// name no effect.
TEST_F(PhysicsEffects, ParameterNumbersAndKeysFromScriptsAreBounded) {
    write_effects("p_keys.xml", R"(<x><push name="nudge" delay="1"/><effect name="hold"><unit action="nudge"/></effect></x>)");
    PhysicsEffectManager& manager = make_world();
    const std::int32_t key = play(manager, "hold", at_origin());
    manager.set_parameter(idstring("hold"), 1000000, ScriptValue::from_number(1.0f));
    manager.set_parameter(key, 1000000, ScriptValue::from_number(1.0f));
    manager.set_parameter(idstring("hold"), 4, ScriptValue::from_number(3.0f));
    EXPECT_EQ(manager.definitions().effects[0]->default_parameters.size(), 5u);
    manager.update(1.0f / 30.0f);
    EXPECT_EQ(manager.context().get(Variable::param5), (Vector3{3, 3, 3}));

    const WorldScriptHooks& hooks = world_script_hooks();
    hooks.set_physic_effect_parameter(ScriptValue::from_number(1e10f), 0, ScriptValue::from_number(2.0f));
    hooks.stop_physic_effect(ScriptValue::from_number(-1e10f));
    EXPECT_FALSE(hooks.is_playing_physic_effect(ScriptValue::from_number(1e10f)));
    EXPECT_TRUE(manager.is_running(key));
}

TEST_F(PhysicsEffects, AppliedActionsStartWhenDueAndEffectsEndByDurationOrWhenAllAreDone) {
    write_effects("p_times.xml", R"(<x>
  <push name="once"/>
  <force name="steady"/>
  <effect name="late"><unit action="steady" at="2"/></effect>
  <effect name="cut" duration="1"><unit action="steady" at="2"/></effect>
  <effect name="one_shot"><unit action="once"/></effect>
  <effect name="empty"/>
</x>)");
    PhysicsEffectManager& manager = make_world();
    const std::int32_t late = play(manager, "late", at_origin());
    const std::int32_t cut = play(manager, "cut", at_origin());
    const std::int32_t one_shot = play(manager, "one_shot", at_origin());
    const std::int32_t empty = play(manager, "empty", at_origin());

    // Nothing starts in play; the first update starts what is due at 0.
    EXPECT_EQ(manager.context().get(Variable::t), Vector3());
    TimerManager::instance().game.set_time(0.25f);
    manager.update(1.0f / 30.0f);
    EXPECT_FALSE(manager.is_running(empty)) << "no applied actions: ends at its first update";
    // Its push is done after the step; the next update removes the push,
    // the one after the effect.
    TimerManager::instance().game.set_time(0.5f);
    manager.update(1.0f / 30.0f);
    EXPECT_TRUE(manager.is_running(one_shot));

    TimerManager::instance().game.set_time(1.5f);
    manager.update(1.0f / 30.0f);
    EXPECT_FALSE(manager.is_running(one_shot));
    EXPECT_FALSE(manager.is_running(cut)) << "its duration ends it before its action is due";
    EXPECT_TRUE(manager.is_running(late));
    TimerManager::instance().game.set_time(2.0f);
    manager.update(1.0f / 30.0f);
    TimerManager::instance().game.set_time(2.5f);
    manager.update(1.0f / 30.0f);
    // "t" counts from the applied action's start, not the effect's.
    EXPECT_EQ(manager.context().get(Variable::t), (Vector3{0.5f, 0.5f, 0.5f}));
}

// A script may set the game clock back (a timer's reset): an effect's and
// an applied action's durations and times go on from where they were,
// neither stretched by the time the clock lost nor running backwards.
TEST_F(PhysicsEffects, AClockSetBackNeitherStretchesDurationsNorTurnsTimeBack) {
    write_effects("p_reset.xml", R"(<x>
  <force name="steady"/>
  <effect name="cut" duration="1"><unit action="steady"/></effect>
</x>)");
    PhysicsEffectManager& manager = make_world();
    TimerManager::instance().game.set_time(100.0f);
    const std::int32_t cut = play(manager, "cut", at_origin());
    TimerManager::instance().game.set_time(100.25f);
    manager.update(1.0f / 30.0f);
    TimerManager::instance().game.reset();
    manager.update(1.0f / 30.0f);
    EXPECT_TRUE(manager.is_running(cut));
    TimerManager::instance().game.set_time(0.5f);
    manager.update(1.0f / 30.0f);
    EXPECT_EQ(manager.context().get(Variable::t), (Vector3{0.5f, 0.5f, 0.5f}))
        << "the action started at 100.25";
    EXPECT_TRUE(manager.is_running(cut));
    TimerManager::instance().game.set_time(1.0f);
    manager.update(1.0f / 30.0f);
    EXPECT_FALSE(manager.is_running(cut)) << "1.25 s of its 1 s passed";
}

TEST_F(PhysicsEffects, EachActionKindOnALevelBody) {
    struct Case {
        const char* effect;
        int frames;
        float low, high;  // the crate's upward speed over the free-falling one's
    };
    write_effects("p_kinds.xml", R"xml(<x>
  <force name="lift" force="vector(0, 0, 200)"/>
  <push name="kick" velocity="vector(0, 0, 300)" mass="mass"/>
  <push name="kicks" velocity="vector(0, 0, 300)" mass="mass" delay="0.5"/>
  <accelerate name="float" acceleration="vector(0, 0, 982)"/>
  <effect name="force"><body action="lift"/></effect>
  <effect name="push once"><body action="kick"/></effect>
  <effect name="push every 0.5 s"><body action="kicks"/></effect>
  <effect name="accelerate"><body action="float"/></effect>
  <effect name="late"><body action="kick" at="1"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    const Case cases[] = {
        // 200 N on 10 kg: 20 m/s^2 for a third of a second (the kit's
        // damping takes a little of every speed).
        {"force", 10, 560.0f, 680.0f},
        {"push once", 10, 280.0f, 310.0f},
        {"push every 0.5 s", 20, 560.0f, 610.0f},
        // Gravity cancelled: the other falls 9.82 m/s^2 for a third of a second.
        {"accelerate", 10, 270.0f, 340.0f},
        {"late", 20, -1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        world->load("\\levels\\yard\\level.xml");
        ASSERT_GT(play(manager, c.effect, ScriptValue::from_object(&body("crate"))), 0);
        run_frames(c.frames);
        const float gained = body("crate").velocity().z - body("far_crate").velocity().z;
        EXPECT_GE(gained, c.low);
        EXPECT_LE(gained, c.high);
        manager.stop_all();
    }
}

// A formula that overflows (a script's largest finite parameter, a literal
// past the float range) gives no infinity or NaN to the physics world: the
// action passes that target over.
TEST_F(PhysicsEffects, AnActionWhoseFormulaIsNotFiniteMovesNothing) {
    write_effects("p_huge.xml", R"xml(<x>
  <force name="lift" force="param1 * 10" at="param1 * 10" share="param1 * 10"/>
  <push name="kick" velocity="param1 * 10" mass="param1 * 10" at="param1 * 10"/>
  <accelerate name="float" acceleration="vector(0, 0, 1e30) * 1e30" share="param1 * 10"/>
  <rot_accelerate name="spin" acceleration="param1 * 10"/>
  <effect name="force"><body action="lift"/></effect>
  <effect name="push"><body action="kick"/></effect>
  <effect name="accelerate"><body action="float"/></effect>
  <effect name="spin"><body action="spin"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    for (const char* effect : {"force", "push", "accelerate", "spin"}) {
        SCOPED_TRACE(effect);
        world->load("\\levels\\yard\\level.xml");
        ASSERT_GT(manager.play({ScriptValue::from_string(effect), ScriptValue::from_object(&body("crate")),
                                ScriptValue::from_number(std::numeric_limits<float>::max())}),
                  0);
        run_frames(5);
        Body& crate = body("crate");
        const Vector3 p = crate.position();
        const Vector3 v = crate.velocity();
        const Vector3 w = crate.angular_velocity();
        for (const float x : {p.x, p.y, p.z, v.x, v.y, v.z, w.x, w.y, w.z}) EXPECT_TRUE(std::isfinite(x)) << x;
        manager.stop_all();
    }
}

TEST_F(PhysicsEffects, EachActionKindOnAUnit) {
    struct Case {
        const char* effect;
        int frames;
        float low, high;  // the unit's upward speed over a free-falling one's
    };
    write_effects("p_unit_kinds.xml", R"xml(<x>
  <force name="lift" force="vector(0, 0, 20) * mass"/>
  <push name="kick" velocity="vector(0, 0, 300)" mass="mass"/>
  <push name="kicks" velocity="vector(0, 0, 300)" mass="mass" delay="0.5"/>
  <accelerate name="float" acceleration="vector(0, 0, 982)"/>
  <effect name="force"><unit action="lift"/></effect>
  <effect name="push once"><unit action="kick"/></effect>
  <effect name="push every 0.5 s"><unit action="kicks"/></effect>
  <effect name="accelerate"><unit action="float"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    make_units();
    const Case cases[] = {
        {"force", 10, 560.0f, 680.0f},
        {"push once", 10, 280.0f, 310.0f},
        {"push every 0.5 s", 20, 560.0f, 610.0f},
        {"accelerate", 10, 270.0f, 340.0f},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        x += 1000.0f;
        Unit* target = spawn("crate", {x, 200, 1000});
        Unit* free = spawn("crate", {x, -200, 1000});
        ASSERT_NE(play(manager, c.effect, ScriptValue::from_object(target)), -1);
        run_frames(c.frames);
        const float gained = body_of(*target).velocity().z - body_of(*free).velocity().z;
        EXPECT_GE(gained, c.low);
        EXPECT_LE(gained, c.high);
        manager.stop_all();
    }
}

TEST_F(PhysicsEffects, DampSteersACrateToHoverAndSetsVelocitiesAtOnce) {
    write_effects("p_damp.xml", R"xml(<x>
  <damp name="hover" position="vector(0, 0, 1000)" time="0.5"/>
  <damp name="rise" velocity="vector(0, 0, 250)" time="0"/>
  <damp name="upright" up="Z" angular_velocity="vector(0, 0, 3)" time="0"/>
  <effect name="hover"><body action="hover"/></effect>
  <effect name="rise"><body action="rise"/></effect>
  <effect name="spin"><body action="upright"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    Body& crate = body("crate");
    play(manager, "hover", ScriptValue::from_object(&crate));
    run_frames(90);
    // Held against gravity a little under the goal: the steering's pull
    // matches gravity 61 units short of it (982 x 0.5^2 / 4).
    EXPECT_NEAR(crate.position().z, 1000.0f - 61.0f, 15.0f);
    EXPECT_NEAR(crate.velocity().z, 0.0f, 5.0f);

    manager.stop_all();
    play(manager, "rise", ScriptValue::from_object(&crate));
    run_frames(1);
    EXPECT_NEAR(crate.velocity().z, 250.0f, 1.0f);

    // Set at once, after the turn to upright (none here): the spin about z.
    manager.stop_all();
    play(manager, "spin", ScriptValue::from_object(&crate));
    run_frames(1);
    EXPECT_NEAR(crate.angular_velocity().z, 3.0f, 0.1f);
}

// A force shared with the bodies joined to its target: two boxes hinged
// together take the force on one and its share on the other; a third box,
// not joined (its hinge disabled), takes nothing.
TEST_F(PhysicsEffects, AForceIsSharedWithTheBodiesJoinedToItsTarget) {
    struct Case {
        const char* effect;
        float low, high;  // the pair's mean upward speed over a free-falling pair's
    };
    write_effects("p_share.xml", R"xml(<x>
  <force name="alone" force="vector(0, 0, 20) * mass" share="0"/>
  <force name="shared" force="vector(0, 0, 20) * mass" share="1"/>
  <effect name="alone"><body action="alone"/></effect>
  <effect name="shared"><body action="shared"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    make_units();
    test::ModelFile pair;
    Object3D* root = pair.node("root");
    for (const auto& [name, x] : {std::pair{"left", -30.0f}, {"right", 30.0f}, {"loose", 90.0f}}) {
        Model* box = pair.model(name, {-10, -10, -10}, {10, 10, 10});
        box->set_parent(root);
        box->set_local_position({x, 0, 0});
    }
    files.data.write("pairs/pair.mdl", pair.bytes());
    files.data.write("pairs/pair.xml", R"(<dynamic_object>
<torvan file="pairs\pair.mdl" orientation_object="root"/>
<object name="root"/><object name="left"/><object name="right"/><object name="loose"/>
<body name="left_body"><shape name="left" collision_type="box"/></body>
<body name="right_body"><shape name="right" collision_type="box"/></body>
<body name="loose_body"><shape name="loose" collision_type="box"/></body>
<constraints>
  <hinge name="joint" body_a="left_body" body_b="right_body" pivot="vector:0 0 0" axis="vector:0 1 0"/>
  <hinge name="off" body_a="right_body" body_b="loose_body" pivot="vector:60 0 0" axis="vector:0 1 0" enable="false"/>
</constraints>
</dynamic_object>)");
    files.data.write("pairs/u_pair.xml", R"(<units><unit name="pair" type="prop" slot="2">
<model file="pairs\pair.xml"/></unit></units>)");
    database.load_file("\\pairs\\u_pair.xml");

    const Case cases[] = {
        // 20 m/s^2 on one of two equal boxes: 10 for the pair over a third
        // of a second; shared in full, 20.
        {"alone", 280.0f, 340.0f},
        {"shared", 560.0f, 680.0f},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        x += 1000.0f;
        Unit* target = spawn("pair", {x, 200, 1000});
        Unit* free = spawn("pair", {x, -200, 1000});
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->scene_model()->bodies().size(), 3u);
        const auto speed = [](const Unit& unit, std::size_t i) {
            return unit.scene_model()->bodies()[i]->velocity().z;
        };
        ASSERT_GT(play(manager, c.effect, ScriptValue::from_object(&body_of(*target))), 0);
        run_frames(10);
        const float gained = (speed(*target, 0) + speed(*target, 1) - speed(*free, 0) - speed(*free, 1)) / 2.0f;
        EXPECT_GE(gained, c.low);
        EXPECT_LE(gained, c.high);
        EXPECT_NEAR(speed(*target, 2), speed(*free, 2), 1.0f) << "the loose box is not joined";
        manager.stop_all();
    }
}

// The water shape finds the bodies over a surface's models: the level's
// pond for an effect played at a point, the unit's own for one played on a
// unit (the level has no surface of that name).
TEST_F(PhysicsEffects, TheWaterShapeLiftsTheBodiesOverItsSurface) {
    write_effects("p_swell.xml", R"xml(<x>
  <force name="lift" force="vector(0, 0, 20) * mass"/>
  <water_shape name="in_pond" surface="pond"/>
  <water_shape name="in_well" surface="well"/>
  <effect name="swell"><world action="lift" shape="in_pond"/></effect>
  <effect name="spring"><world action="lift" shape="in_well"/></effect>
</x>)xml");
    // A pond 200 across at z 50 beside the ground, 100 deep (the default).
    test::ModelFile scene;
    scene.model("ground", {-6000, -500, -10}, {6000, 500, 10});
    scene.model("pond", {-100, -100, 0}, {100, 100, 0})->set_local_position({500, 0, 50});
    files.data.write("levels/pond/pond.torvan", scene.bytes());
    files.data.write("levels/pond/level.xml", R"(<level><load_scene file="\levels\pond\pond.torvan">
  <bodies name="props" fixed="true"><s name="ground" collision_type="box"/></bodies>
  <water_surface name="pond" default_state="calm"><model name="pond" material="paint"/><state name="calm" time="1"/>
    <state name="off" time="1"><physics mode="disabled"/></state></water_surface>
</load_scene></level>)");
    PhysicsEffectManager& manager = make_world();
    world->load("\\levels\\pond\\level.xml");
    make_units();
    // A unit of no body whose model holds the water surface "well", 200
    // across at its feet.
    test::ModelFile well;
    well.node("root");
    well.model("water", {-100, -100, 0}, {100, 100, 0});
    files.data.write("wells/well.mdl", well.bytes());
    files.data.write("wells/well.xml", R"(<dynamic_object>
<torvan file="wells\well.mdl" orientation_object="root"/><object name="root"/><object name="water"/>
<water_surface name="well" default_state="still"><model name="water" material="paint"/><state name="still" time="1"/></water_surface>
</dynamic_object>)");
    files.data.write("wells/u_well.xml", R"(<units><unit name="well" type="prop" slot="3">
<model file="wells\well.xml"/></unit></units>)");
    database.load_file("\\wells\\u_well.xml");
    Unit* spring = spawn("well", {-500, 0, 50});
    ASSERT_NE(spring, nullptr);
    ASSERT_NE(spring->find_water_surface(idstring("well")), nullptr);
    EXPECT_EQ(spring->find_water_surface(idstring("pond")), nullptr);

    Unit* over_pond = spawn("crate", {500, 0, 100});
    Unit* over_well = spawn("crate", {-500, 0, 100});
    Unit* dry = spawn("crate", {0, 0, 100});
    // The surfaces find their bounds as their models update (a unit's idle
    // model does not).
    spring->scene_model()->request_update(1);
    run_frames(1);
    ASSERT_GT(play(manager, "swell", at_origin()), 0);
    ASSERT_GT(play(manager, "spring", ScriptValue::from_object(spring)), 0);
    ASSERT_GT(play(manager, "spring", at_origin()), 0);  // no level surface "well": nothing
    run_frames(10);
    const float falling = body_of(*dry).velocity().z;
    // 20 m/s^2 against gravity from the step after the play on.
    for (const Unit* lifted : {over_pond, over_well}) {
        EXPECT_GE(body_of(*lifted).velocity().z - falling, 560.0f);
        EXPECT_LE(body_of(*lifted).velocity().z - falling, 680.0f);
    }

    // A state whose physics is disabled holds no water for the physics.
    manager.stop_all();
    surfaces.water_surface(idstring("pond"))->set_state(idstring("off"));
    ASSERT_GT(play(manager, "swell", at_origin()), 0);
    // Both lifted crates now fly free alike (neither lands yet).
    const float ahead = body_of(*over_pond).velocity().z - body_of(*over_well).velocity().z;
    run_frames(5);
    EXPECT_NEAR(body_of(*over_pond).velocity().z - body_of(*over_well).velocity().z, ahead, 1.0f);
}

// One wave of 20 units whose phase turns with the angle map's red, which
// rises across the pond: the water slopes. A calm state holds it flat for
// the physics; an aroused one tilts the water's normal with the slope.
TEST_F(PhysicsEffects, CalmWaterIsFlatAndWavyWaterTiltsWhatFloats) {
    write_effects("p_waves.xml", R"xml(<x>
  <water name="float" surface="pond" density="1000"/>
  <effect name="float"><body action="float"/></effect>
</x>)xml");
    test::ModelFile scene;
    scene.model("ground", {-6000, -500, -10}, {6000, 500, 10})->set_local_position({0, 0, -200});
    scene.model("crate", {-10, -10, -10}, {10, 10, 10})->set_local_position({500, 0, 50});
    scene.textured_square("pond", 100)->set_local_position({500, 0, 50});
    files.data.write("levels/waves/waves.torvan", scene.bytes());
    files.data.write("levels/waves/textures/ramp_angles.tga",
                     test::tga_image(8, 1, [](int x, int) { return static_cast<std::uint32_t>(x * 32) << 16 | 0xFF000000u; }));
    files.data.write("levels/waves/textures/full_flow.tga", test::tga_image(2, 2, [](int, int) { return 0xFFFFFFFFu; }));
    files.data.write("levels/waves/level.xml", R"(<level><load_scene file="\levels\waves\waves.torvan">
  <body name="crate"><s name="crate" collision_type="box" mass="4"/></body>
  <bodies name="props" fixed="true"><s name="ground" collision_type="box"/></bodies>
  <water_surface name="pond" default_state="calm"><model name="pond" material="paint"/>
    <state name="calm" time="1"><fade v="1 1 1"/><fade_slope v="0 0 0"/><wave_amplitudes v="20 0 0"/>
      <wave_speeds v="0 0 0"/><wave_frequencies v="1 0 0"/>
      <angle_map texture="ramp_angles" uv_channel="0"/><flow_map texture="full_flow" uv_channel="0"/>
      <physics mode="calm"/></state>
    <state name="rough" time="1"><fade v="1 1 1"/><fade_slope v="0 0 0"/><wave_amplitudes v="20 0 0"/>
      <wave_speeds v="0 0 0"/><wave_frequencies v="1 0 0"/>
      <angle_map texture="ramp_angles" uv_channel="0"/><flow_map texture="full_flow" uv_channel="0"/>
      <physics mode="aroused"/></state></water_surface>
</load_scene></level>)");
    PhysicsEffectManager& manager = make_world();
    // How far the crate moves across and turns over the frames.
    const auto drift = [&](const char* state) {
        world->load("\\levels\\waves\\level.xml");
        surfaces.water_surface(idstring("pond"))->set_state(idstring(state));
        Body& crate = body("crate");
        play(manager, "float", ScriptValue::from_object(&crate));
        run_frames(15);
        const Vector3 v = crate.velocity();
        const float across = std::sqrt(v.x * v.x + v.y * v.y) + crate.angular_velocity().length() * 10.0f;
        manager.stop_all();
        return across;
    };
    EXPECT_LT(drift("calm"), 0.01f);
    EXPECT_GT(drift("rough"), 1.0f);
}

TEST(PhysicsEffectWater, TheSubmergedPartOfABox) {
    struct Case {
        const char* name;
        Vector3 point, normal;
        float volume;
        Vector3 centroid;
    };
    const float third = 1.0f / std::sqrt(3.0f);
    const Case cases[] = {
        {"above", {0, 0, -20}, {0, 0, 1}, 0.0f, {}},
        {"under", {0, 0, 20}, {0, 0, 1}, 8000.0f, {}},
        {"half", {0, 0, 0}, {0, 0, 1}, 4000.0f, {0, 0, -5}},
        // Any plane through the centre halves the box (five tetrahedra).
        {"tilted half", {0, 0, 0}, {0, 0.6f, 0.8f}, 4000.0f, {0, -2.5f, -4.0625f}},
        // One corner under: legs of 3, a sixth of 27.
        {"one corner", {-9, -9, -9}, {third, third, third}, 4.5f, {-9.25f, -9.25f, -9.25f}},
        // One corner out: the centroid moves off it.
        {"seven corners", {9, 9, 9}, {third, third, third}, 7995.5f, {-0.0052f, -0.0052f, -0.0052f}},
    };
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drawn ("show_water"), every box in the water is cut into its five
        // tetrahedra: the same part, its six edges each at least.
        LineObject3D lines;
        for (LineObject3D* drawn : {static_cast<LineObject3D*>(nullptr), &lines}) {
            const SubmergedPart part = submerged_part({}, axes, {10, 10, 10}, c.point, c.normal, drawn);
            EXPECT_NEAR(part.volume, c.volume, 0.01f);
            EXPECT_NEAR(part.centroid.x, c.centroid.x, 0.02f);
            EXPECT_NEAR(part.centroid.y, c.centroid.y, 0.02f);
            EXPECT_NEAR(part.centroid.z, c.centroid.z, 0.02f);
        }
        EXPECT_EQ(lines.vertex_count() >= 5 * 6 * 2, c.volume > 0.0f) << lines.vertex_count();
    }
}

// Undrawn, a box whose four parallel edges cross the water is measured in
// closed form; drawn, it is always cut into tetrahedra. Both agree for
// boxes turned so that each of their axes stands up, water from either
// side, and slanted water.
TEST(PhysicsEffectWater, TheSubmergedColumnAgreesWithTheTetrahedra) {
    struct Turn {
        Vector3 axis;
        float angle;
    };
    const Turn turns[] = {{{0, 0, 1}, 0.0f}, {{1, 0, 0}, 0.35f}, {{1, 1, 0}, 0.6f},
                          {{0, 1, 0}, 1.5708f}, {{1, 0, 0}, 1.5708f}, {{0.2f, -1, 0.4f}, 2.5f}};
    const Vector3 normals[] = {{0, 0, 1}, {0, 0, -1}, Vector3(0.3f, 0.2f, 0.93f).normalized()};
    const Vector3 centre{5, -3, 2};
    const Vector3 half{10, 6, 4};
    LineObject3D lines;
    for (const Turn& turn : turns) {
        const Matrix4 m = Matrix4::from_rotation_translation(GQuat::from_axis_angle(turn.axis.normalized(), turn.angle), {});
        const Vector3 axes[3] = {matrix_row(m, 0), matrix_row(m, 1), matrix_row(m, 2)};
        for (const Vector3& normal : normals) {
            for (const float level : {-9.0f, -3.5f, 0.0f, 2.0f, 5.5f, 9.0f}) {
                SCOPED_TRACE(::testing::Message() << "angle " << turn.angle << " normal z " << normal.z << " level " << level);
                const Vector3 point = centre + Vector3(0, 0, level);
                const SubmergedPart fast = submerged_part(centre, axes, half, point, normal);
                lines.clear();
                const SubmergedPart cut = submerged_part(centre, axes, half, point, normal, &lines);
                EXPECT_NEAR(fast.volume, cut.volume, 0.05f);
                if (cut.volume <= 0.0f) continue;
                EXPECT_NEAR(fast.centroid.x, cut.centroid.x, 0.01f);
                EXPECT_NEAR(fast.centroid.y, cut.centroid.y, 0.01f);
                EXPECT_NEAR(fast.centroid.z, cut.centroid.z, 0.01f);
            }
        }
    }
}

TEST_F(PhysicsEffects, ACrateFloatsAtItsDensity) {
    write_effects("p_water.xml", R"xml(<x>
  <water name="pond" level="500" density="2000"/>
  <effect name="pond"><body action="pond"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    Body& crate = body("crate");
    play(manager, "pond", ScriptValue::from_object(&crate));
    run_frames(480);
    // It sinks as deep as water of its own weight fills: its share of the
    // height is its density over the water's.
    const float half = crate.oriented_bounding_box().half_size.z;
    const float density = crate.mass() / (crate.volume() * 1e-6f);
    EXPECT_NEAR(crate.position().z, 500.0f + half - 2.0f * half * density / 2000.0f, 1.0f);
    EXPECT_NEAR(crate.velocity().z, 0.0f, 2.0f);
    EXPECT_NEAR(body("far_crate").position().z, 21.0f, 4.0f) << "the other one fell to the ground";
}

// A body entering water spawns its effect, whose making may run scripts (a
// unit the effect makes) that stop every physics effect while the water
// action that moved the body still runs: the effect ends there and is
// freed after the step.
TEST_F(PhysicsEffects, AnEffectStoppedWhileItsActionRunsEndsThere) {
    write_effects("p_water.xml", R"xml(<x>
  <water name="pond" level="900"/>
  <effect name="pond"><body action="pond"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    Body& crate = body("crate");
    crate.set_enter_water_effect(idstring("splash"));
    const PhysicsHandlers saved = physics_handlers();
    int splashes = 0;
    physics_handlers().find_effect = [](idstring) { return 0; };
    physics_handlers().spawn_effect = [&manager, &splashes](std::int32_t, const Vector3&, const Vector3&) {
        ++splashes;
        manager.stop_all();
    };
    const std::int32_t key = play(manager, "pond", ScriptValue::from_object(&crate));
    run_frames(60);
    physics_handlers() = saved;
    EXPECT_EQ(splashes, 1);
    EXPECT_FALSE(manager.is_running(key));
    EXPECT_EQ(manager.running_count(), 0u);
    EXPECT_NE(play(manager, "pond", ScriptValue::from_object(&crate)), key) << "keys go on";
}

TEST_F(PhysicsEffects, AWorldActionsFormulasReadEachTargetsOwnPlace) {
    write_effects("p_apart.xml", R"xml(<x>
  <accelerate name="apart" acceleration="(target - source) * 10"/>
  <sphere name="near" radius="300"/>
  <effect name="spread"><world action="apart" shape="near"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    make_units();
    Unit* right = spawn("crate", {100, 1000, 1000});
    Unit* left = spawn("crate", {-100, 1000, 1000});
    ASSERT_NE(play(manager, "spread", ScriptValue::from_vector3({0, 1000, 1000})), -1);
    run_frames(5);
    // About 1000 units/s^2 outwards for a sixth of a second.
    EXPECT_GT(body_of(*right).velocity().x, 100.0f);
    EXPECT_LT(body_of(*left).velocity().x, -100.0f);
}

// Searches test the slot that each body keeps of its unit: it follows the
// unit's slot, and a body given a unit later takes the unit's.
TEST_F(PhysicsEffects, AWorldActionFollowsSlotChangesAndBodiesGivenAUnitLater) {
    write_effects("p_slots.xml", R"xml(<x>
  <accelerate name="lift" acceleration="vector(0, 0, 2000)"/>
  <sphere name="crates" radius="3000" slots="2"/>
  <effect name="gust"><world action="lift" shape="crates"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    make_units();
    Unit* kept = spawn("crate", {100, 1000, 1000});
    Unit* moved = spawn("crate", {-100, 1000, 1000});
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(moved->slot(), 2);
    ASSERT_NE(play(manager, "gust", at_origin()), -1);
    // Lifted crates rise (twice gravity), the others fall.
    float last[3] = {};
    const auto rising = [&](int index, Body& target) {
        const float now = target.velocity().z;
        const bool lifted = now - last[index] > 0.0f;
        last[index] = now;
        return lifted;
    };
    const auto run = [&](const char* stage, bool kept_lifted, bool moved_lifted, bool level_lifted) {
        run_frames(3);
        EXPECT_EQ(rising(0, body_of(*kept)), kept_lifted) << stage;
        EXPECT_EQ(rising(1, body_of(*moved)), moved_lifted) << stage;
        EXPECT_EQ(rising(2, body("crate")), level_lifted) << stage;
    };
    run("both in slot 2", true, true, false);
    moved->set_slot(5);
    run("one moved to slot 5", true, false, false);
    body("crate").set_unit(kept);
    run("a level body given the unit in slot 2", true, false, true);
    body("crate").set_unit(moved);
    run("a level body given the unit in slot 5", true, false, false);
    moved->set_slot(2);
    run("the unit back in slot 2, with its new body", true, true, true);
    body("crate").set_unit(nullptr);
}

TEST_F(PhysicsEffects, AWorldSphereSparesItsOwnUnitAndFreezesOnceBeyondTheCullingDistance) {
    write_effects("p_world.xml", R"xml(<x>
  <force name="lift" force="vector(0, 0, 200)"/>
  <sphere name="near" radius="300"/>
  <effect name="gust"><world action="lift" shape="near"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    make_units();
    Unit* source = spawn("crate", {0, 1000, 1000});
    Unit* neighbour = spawn("crate", {100, 1000, 1000});
    Unit* outsider = spawn("crate", {1000, 1000, 1000});
    ASSERT_NE(source, nullptr);
    ASSERT_NE(play(manager, "gust", ScriptValue::from_object(source)), -1);

    // The camera 2001 units off: the bodies in the sphere sleep, once.
    record_world_view({.position = {0, 1000 + 2001, 1000}});
    run_frames(1);
    EXPECT_FALSE(body_of(*neighbour).awake());
    body_of(*neighbour).push(1.0f, {0, 0, 1});
    run_frames(1);
    EXPECT_TRUE(body_of(*neighbour).awake()) << "frozen only once";

    // Within 2000 units it acts again, on the neighbour only.
    record_world_view({.position = {0, 1000 + 1900, 1000}});
    run_frames(10);
    const float falling = body_of(*outsider).velocity().z;
    EXPECT_GT(body_of(*neighbour).velocity().z - falling, 500.0f);
    EXPECT_NEAR(body_of(*source).velocity().z, falling, 1.0f);

    // Removing the unit ends the effects played on it.
    world->remove_unit(source);
    EXPECT_EQ(manager.running_count(), 0u);
}

// What a running effect was given may go while it runs: a unit's object it
// targets goes with the unit, a unit handed over as a parameter is
// removed, a default parameter names an object of the last level. The
// effect ends when its target goes; a parameter stays where it last was.
TEST_F(PhysicsEffects, TargetsAndParametersThatGoAreNeverReadAgain) {
    write_effects("p_follow.xml", R"xml(<x>
  <accelerate name="towards" acceleration="(param1 - source) * 10"/>
  <sphere name="near" radius="300"/>
  <effect name="gust"><world action="towards" shape="near"/></effect>
</x>)xml");
    PhysicsEffectManager& manager = make_level();
    make_units();
    Unit* carrier = spawn("crate", {0, 1000, 1000});
    Unit* leader = spawn("crate", {250, 1000, 1000});
    Unit* follower = spawn("crate", {100, 1000, 1000});
    ASSERT_NE(follower, nullptr);

    const ScriptValue object_of_carrier = ScriptValue::from_object(carrier->scene_model()->root());
    ASSERT_NE(play(manager, "gust", object_of_carrier), -1);
    ASSERT_NE(manager.play({ScriptValue::from_string("gust"), ScriptValue::from_vector3({0, 1000, 1000}),
                            ScriptValue::from_object(leader)}),
              -1);
    run_frames(1);
    world->remove_unit(carrier);
    world->remove_unit(leader);
    EXPECT_EQ(manager.running_count(), 2u) << "neither targets a unit";
    run_frames(3);
    EXPECT_EQ(manager.running_count(), 1u) << "the one on the carrier's object ended";
    EXPECT_GT(body_of(*follower).velocity().x, 100.0f) << "pulled towards where the leader was";

    // A default set by name outlives the level whose object it names.
    manager.stop_all();
    manager.set_parameter(idstring("gust"), 0, ScriptValue::from_object(world->get_object(idstring("crate"))));
    world->load("\\levels\\yard\\level.xml");
    ASSERT_NE(play(manager, "gust", at_origin()), -1);
    run_frames(2);
    EXPECT_EQ(manager.running_count(), 1u);
}

}  // namespace
}  // namespace kvr::physics_effects
