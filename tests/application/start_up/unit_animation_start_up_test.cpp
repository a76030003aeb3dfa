// A unit's animation through the engine's whole start-up: its type's state
// machine plays a snapshot state that lists an IK modifier and keys, and
// each frame the unit runs the modifier on its arm and carries out the
// keys' events. (A state without an animation would leave the mixer
// unevaluated, and the scene model's objects would not read the modified
// pose.)
#include <gtest/gtest.h>

#include <string>

#include "animation/sets/animation_database.h"
#include "animation/state_machine_instance.h"
#include "effects/surfaces/effect_surface.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_factory.h"
#include "game/units/unit_update.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "physics/havok_base_system.h"
#include "physics/physics_world.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_test_support.h"
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timer.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

// Root, an arm along x from a shoulder 100 up (shoulder, elbow, hand 30
// apart) and a post the hand reaches for.
std::string arm_model_file() {
    test::ModelFile file;
    Object3D* root = file.node("root");
    Object3D* shoulder = file.node("shoulder");
    shoulder->set_parent(root);
    shoulder->set_local_position({0, 0, 100});
    Object3D* elbow = file.node("elbow");
    elbow->set_parent(shoulder);
    elbow->set_local_position({30, 0, 0});
    Object3D* hand = file.node("hand");
    hand->set_parent(elbow);
    hand->set_local_position({30, 0, 0});
    Object3D* post = file.node("post");
    post->set_parent(root);
    post->set_local_position({20, 30, 100});
    return file.bytes();
}

// The arm's bones, with a flame model for an effect surface.
std::string torch_model_file() {
    test::ModelFile file;
    Object3D* root = file.node("root");
    for (const char* name : {"shoulder", "elbow", "hand"}) file.node(name)->set_parent(root);
    file.model("flame", {-5, -5, -5}, {5, 5, 5})->set_parent(root);
    return file.bytes();
}

class UnitAnimationStartUp : public ::testing::Test, private test::StartedUp<StartUpLibrary::application> {
protected:
    // The type's files, written before the databases that read them are made.
    static int write_files(test::XMLFiles& out) {
        out.data.write("units/arm/arm.mdl", arm_model_file());
        out.data.write("units/arm/arm.xml", R"(<dynamic_object>
  <torvan file="units\arm\arm.mdl" orientation_object="root"/>
  <object name="root"/><object name="shoulder"/><object name="elbow"/><object name="hand"/><object name="post"/>
  <animation_set name="arm_moves"/>
</dynamic_object>)");
        out.data.write("units/arm/torch.mdl", torch_model_file());
        out.data.write("units/arm/torch.xml", R"(<dynamic_object>
  <torvan file="units\arm\torch.mdl" orientation_object="root"/>
  <object name="root"/><object name="shoulder"/><object name="elbow"/><object name="hand"/><object name="flame"/>
  <effect_surface name="glow" object="flame" effect="smoke" spawn_rate="5"/>
  <animation_set name="arm_moves"/>
</dynamic_object>)");
        out.data.write("units/u_arm.xml", R"(<units><unit name="arm" type="prop">
  <model file="units\arm\arm.xml"/><stats block="tally" name="tally"/><anim_state_machine name="arm_machine"/>
</unit><unit name="torch" type="prop">
  <model file="units\arm\torch.xml"/><stats block="tally" name="tally"/><anim_state_machine name="torch_machine"/>
</unit></units>)");
        out.data.write(
            "sb_templates/sb_tally.xml",
            R"(<t><block name="tally"><var name="mark" type="string" default="none"/></block></t>)");
        out.data.write("anims/defs.xml", R"(<anim_def>
  <animatable_set name="arm_bones"><bone name="shoulder"/><bone name="elbow"/><bone name="hand"/></animatable_set>
  <animation_set name="arm_moves" animatable_set="arm_bones"/>
  <modifier name="reach" animatable_set="arm_bones" type="ik" iterations="20"><target name="hand"/>
    <bone name="shoulder" rotate="1"/><bone name="elbow" rotate="1"/>
    <position type="lock" relative="post"/></modifier>
  <modifier name="odd" animatable_set="arm_bones" type="Reach"/>
</anim_def>)");
        out.data.write("anims/machines.xml", R"(<state_machines><state_machine name="arm_machine">
  <segment name="base"/><default state="reaching"/>
  <state name="reaching" type="snapshot" length="100"><modifier name="reach"/>
    <keys timebase="seconds"><key at="0.5" set_statsblock="tally" statsblock_key="mark" statsblock_value="half"/></keys>
  </state>
</state_machine><state_machine name="torch_machine">
  <segment name="base"/><default state="burning"/>
  <state name="burning" type="snapshot" length="100"><keys timebase="seconds">
    <key at="0.5" effect_surface="glow" effect="sparks" spawnrate="30" sustain="2" release="1"
         set_statsblock="tally" statsblock_key="mark" statsblock_value="lit"/>
    <key at="0.5" effect_surface="none" set_statsblock="tally" statsblock_key="mark" statsblock_value="unlit"/>
  </keys></state>
</state_machine></state_machines>)");
        return 0;
    }

    UnitAnimationStartUp() {
        system.set_device(&device);
        init_havok_base_system();
        animations.read_definition_file("\\anims\\defs.xml");
        animations.read_state_machine_file("\\anims\\machines.xml");
        database.load("\\units");
    }
    ~UnitAnimationStartUp() override {
        animations.clear();
        shutdown_havok_base_system();
    }

    test::XMLFiles files;
    int written = write_files(files);
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    PhysicsWorld world{PhysicsWorldSettings{}};
    StatsBlockDatabase templates{"\\sb_templates"};
    UnitDatabase database{&templates};
    UnitFactory factory{database};
    animation::AnimationDatabase& animations = animation::AnimationDatabase::instance();
};

TEST_F(UnitAnimationStartUp, TheUnitsStateRunsItsModifierAndKeysEachFrame) {
    // The kind table knows the six words; another one is skipped.
    const animation::AnimatableSet* bones = animations.animatable_set(idstring("arm_bones"));
    EXPECT_NE(animations.modifier(bones, idstring("reach")), nullptr);
    EXPECT_EQ(animations.modifier(bones, idstring("odd")), nullptr);

    Unit* unit = factory.create_unit_from_type(idstring("arm"), {}, GQuat{}, {}, -1);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->anim_state_machine(), nullptr);
    Timer timer;
    unit_update::set_animation_timer(*unit, &timer);
    SceneModel& model = *unit->scene_model();
    const auto at = [&](const char* name) { return model.object_by_name(idstring(name))->world_position(); };
    StatsBlock& tally = *unit->statsblock(unit->find_statsblock(idstring("tally")));
    // Ten frames of 1/30 s; the objects then read the pose, as the scene has them do.
    const auto run = [&] {
        for (int frame = 0; frame < 10; ++frame) {
            timer.advance(1.0f / 30.0f);
            if (!unit_update::frame_update(*unit)) return false;
            for (Object3D* object : model.objects()) object->apply_animation();
        }
        return true;
    };

    const Vector3 reached = at("post");
    EXPECT_GT((at("hand") - reached).length(), 30.0f);
    ASSERT_TRUE(run());
    EXPECT_EQ(tally.get_value(0).to_string(), "none");  // the key lies at 0.5 s
    ASSERT_TRUE(run());
    EXPECT_EQ(tally.get_value(0).to_string(), "half");
    // The snapshot holds the arm as it stood; each frame the modifier turns
    // shoulder and elbow from there towards the post.
    EXPECT_LT((at("hand") - reached).length(), 10.0f);
    factory.destroy_unit(unit);
}

// A key that names one of the unit's effect surfaces changes the surface
// and goes on with its other actions; one that names a surface the unit
// lacks does nothing more.
TEST_F(UnitAnimationStartUp, KeysThatNameAnEffectSurfaceChangeIt) {
    Unit* unit = factory.create_unit_from_type(idstring("torch"), {}, GQuat{}, {}, -1);
    ASSERT_NE(unit, nullptr);
    Timer timer;
    unit_update::set_animation_timer(*unit, &timer);
    auto* glow = dynamic_cast<EffectSurface*>(unit->scene_model()->effect_surface(idstring("glow")));
    ASSERT_NE(glow, nullptr);
    StatsBlock& tally = *unit->statsblock(unit->find_statsblock(idstring("tally")));
    for (int frame = 0; frame < 20; ++frame) {
        timer.advance(1.0f / 30.0f);
        ASSERT_TRUE(unit_update::frame_update(*unit));
    }
    EXPECT_EQ(tally.get_value(0).to_string(), "lit");
    EXPECT_EQ(glow->effect, idstring("sparks"));
    EXPECT_FLOAT_EQ(glow->get_spawnrate(), 30.0f);
    EXPECT_FLOAT_EQ(glow->fade_end() - glow->fade_start(), 1.0f) << "released over a second";
    factory.destroy_unit(unit);
}

TEST_F(UnitAnimationStartUp, ScriptsReachTheStateMachineAndTheNamedAnimations) {
    Unit* unit = factory.create_unit_from_type(idstring("arm"), {}, GQuat{}, {}, -1);
    ASSERT_NE(unit, nullptr);
    const script::ScriptValue value = script::ScriptValue::from_object(unit);
    const auto call = [&](const char* member, script::ArgumentList arguments) {
        return value.get_member(idstring(member), true).call(arguments);
    };
    const script::ScriptValue machine = call("anim_state_machine", {});
    EXPECT_EQ(machine.cast_to(animation::StateMachineInstance::class_id),
              static_cast<script::ScriptInterface*>(unit->anim_state_machine()));
    EXPECT_EQ(call("play_state", {script::ScriptValue::from_string("reaching")}).to_string(), "reaching");
    EXPECT_EQ(call("play_state", {script::ScriptValue::from_string("nowhere")}).to_string(), "");

    // The arm's model has only the default group (the empty name), of no
    // length: a number alone plays it at that speed, a name is taken first.
    call("anim_play", {script::ScriptValue::from_number(2)});
    EXPECT_EQ(call("anim_playing_speed", {}).to_number(), 2.0f);
    call("anim_play_to", {script::ScriptValue::from_string(""), script::ScriptValue::from_number(0.5f)});
    EXPECT_TRUE(call("anim_is_playing_to", {}).to_bool());
    EXPECT_EQ(call("anim_playing_speed", {}).to_number(), 1.0f);
    EXPECT_EQ(call("anim_length", {script::ScriptValue::from_string("wave")}).to_number(), 0.0f);
    const script::ScriptValue groups = call("anim_groups", {});
    ASSERT_EQ(groups.to_script_vector()->elements().size(), 1u);
    EXPECT_EQ(groups.to_script_vector()->elements()[0].to_string(), "");
    factory.destroy_unit(unit);
}

}  // namespace
}  // namespace kvr
