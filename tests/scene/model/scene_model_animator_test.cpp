// The animator that blends an animation set onto a built scene model: the
// objects move as the animation is sampled frame by frame, switching it off
// and on, per-bone switches, the root transform and what is left alone.
#include "scene/model/scene_model_animator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "animation/animation_data.h"
#include "animation/rotation_controllers.h"
#include "animation/sets/animation_database.h"
#include "animation/value_controllers.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_test_support.h"

namespace kvr::test {
namespace {

using script::idstring;

const GQuat quarter_turn = GQuat::from_axis_angle({0, 0, 1}, 1.5707964f);

double turn_degrees(const GQuat& q) { return 2.0 * std::acos(std::min(1.0f, std::fabs(q.w))) * 57.29578; }

// Two seconds: the root travels 200 along y, the turret rises from 5 to 15
// and turns a quarter about z.
std::string spin_file() {
    ObjectDatabase db;
    auto* data = new AnimationData;
    data->end_time = 2.0f;
    db.add(data);
    const auto node = [&](const char* name) {
        auto* made = new Object3D;
        made->set_name(idstring(name));
        db.add(made);
        data->objects.push_back(made);
        return made;
    };
    auto* travel = new LinearVector3Controller;
    travel->set_key(0.0f, {0, 0, 0});
    travel->set_key(2.0f, {0, 200, 0});
    db.add(travel);
    node("root")->set_controller(channel_number::position, travel);
    auto* rise = new LinearVector3Controller;
    rise->set_key(0.0f, {0, 0, 5});
    rise->set_key(2.0f, {0, 0, 15});
    auto* turn = new QuatLinearRotationController;
    turn->keys().set_key(0.0f, GQuat{});
    turn->keys().set_key(2.0f, quarter_turn);
    db.add(rise);
    db.add(turn);
    Object3D* turret = node("turret");
    turret->set_controller(channel_number::position, rise);
    turret->set_controller(channel_number::rotation, turn);
    Archive out = growable_archive("spin.anim");
    db.save_content(out);
    return bytes_of(out);
}

// A crew model: its root (the alignment bone), a turret (alias "top"), a gun
// with a position controller of its own; the set's "hatch" is not in it.
class SceneModelAnimatorTest : public SceneModelTest {
protected:
    SceneModelAnimatorTest() {
        write("anims/spin.anim", spin_file());
        write("anims/crew.xml", R"(<anim_def>
<animatable_set name="crew_bones">
  <bone name="root" root="true" alignment="true"/><bone name="turret" alias="top"/>
  <bone name="gun" alias="top"/><bone name="hatch"/>
</animatable_set>
<animation_set name="crew_moves" animatable_set="crew_bones"><anim name="spin" file="\anims\spin.anim"/></animation_set>
<animatable_set name="drift_bones"><bone name="mast" alignment="true"/><bone name="turret"/></animatable_set>
<animation_set name="crew_drift" animatable_set="drift_bones"/>
<animatable_set name="gun_bones"><bone name="gun" alignment="true"/></animatable_set>
<animation_set name="gun_moves" animatable_set="gun_bones"/>
</anim_def>)");
        animation::AnimationDatabase::instance().read_definition_file("anims/crew.xml");

        ModelFile file;
        file.node("root");
        file.model("turret")->set_local_position({0, 0, 1});
        auto* recoil = file.add(new LinearVector3Controller);
        recoil->set_key(0.0f, {3, 0, 0});
        file.model("gun")->set_controller(channel_number::position, recoil);
        write("units/crew/crew.mdl", file.bytes());
        const std::string objects = R"(
<torvan file="units/crew/crew.mdl" orientation_object="root"/>
<object name="root"/>
<object name="turret"/>
<object name="gun"/>
)";
        write_definition("crew.xml", objects + R"(<animation_set name="crew_moves"/>)");
        write_definition("drift.xml", objects + R"(<animation_set name="crew_drift"/>)");
        write_definition("gun.xml", objects + R"(<animation_set name="gun_moves"/>)");
        write_definition("plain.xml", objects);
        write_definition("levels.xml", R"(
<torvan file="units/crew/crew.mdl" orientation_object="root"/>
<object name="root"/>
<object name="turret" max_update_lod="0"/>
<object name="gun" min_update_lod="1"/>
<animation_set name="crew_moves"/>
)");
        write_definition("unknown_set.xml", objects + R"(<animation_set name="crew_movs"/>)");
    }

    std::unique_ptr<SceneModel, std::function<void(SceneModel*)>> build(const char* file = "crew.xml",
                                                                        Vector3 position = {4, 0, 0}) {
        SceneModel* made =
            loader.create_scene_model(file, position, GQuat{}, idstring("crew"), idstring("crew"));
        return {made, [this](SceneModel* model) { loader.release_scene_model(model); }};
    }

    static void frame(SceneModel& model, float dt) {
        model.animator()->update(dt);
        model.update_before_physics();
        model.update_after_physics();
    }
};

TEST_F(SceneModelAnimatorTest, PlaysAnAnimationOntoTheModelsObjectsFrameByFrame) {
    auto model = build();
    ASSERT_NE(model, nullptr);
    animation::SceneModelAnimator* animator = model->animator();
    ASSERT_NE(animator, nullptr);
    EXPECT_TRUE(animator->bound());
    EXPECT_TRUE(model->update_flag()) << "a bound animator keeps the model updated";
    Object3D* root = model->object_by_name(idstring("root"));
    Object3D* turret = model->object_by_name(idstring("turret"));
    Object3D* gun = model->object_by_name(idstring("gun"));
    EXPECT_EQ(animator->root_object(), root);
    EXPECT_TRUE(turret->controller(channel_number::rotation)
                    ->is_kind_of(animation::BlendedRotationController::class_id));
    EXPECT_TRUE(gun->controller(channel_number::position)->is_kind_of(LinearVector3Controller::class_id))
        << "an object with its own position controller is not driven";

    // Before the first update the root is where the model was placed.
    EXPECT_EQ(animator->root_position(), (Vector3{4, 0, 0}));

    // Nothing plays yet: the objects keep their own place.
    frame(*model, 0.1f);
    EXPECT_NEAR(turret->local_position().z, 1.0f, 1e-5f);

    EXPECT_EQ(animator->play(idstring("no_such_animation"), 0, 0.0f), 0);
    ASSERT_GT(animator->play(idstring("spin"), 0, 0.0f), 0);
    struct Sample {
        float dt;
        float turret_z;
        double turret_degrees;
        float root_travel;
    };
    float start_y = 0.0f;
    for (const Sample& s :
         {Sample{0.0f, 5.0f, 0.0, 0.0f}, Sample{0.5f, 7.5f, 22.5, 50.0f}, Sample{0.5f, 10.0f, 45.0, 100.0f},
          Sample{0.25f, 11.25f, 56.25, 125.0f}, Sample{0.25f, 12.5f, 67.5, 150.0f}}) {
        frame(*model, s.dt);
        if (s.dt == 0.0f) start_y = root->local_position().y;
        EXPECT_NEAR(turret->local_position().z, s.turret_z, 1e-3f) << s.turret_z;
        EXPECT_NEAR(turn_degrees(turret->local_rotation()), s.turret_degrees, 0.05) << s.turret_z;
        EXPECT_NEAR(root->local_position().y - start_y, s.root_travel, 1e-2f) << s.turret_z;
        EXPECT_NEAR(animator->root_position().y, root->local_position().y, 1e-3f) << s.turret_z;
        EXPECT_NEAR(gun->local_position().x, 3.0f, 1e-5f) << "the gun follows its own controller";
    }
}

TEST_F(SceneModelAnimatorTest, SwitchingAnimationsOffAndOn) {
    auto model = build();
    animation::SceneModelAnimator* animator = model->animator();
    Object3D* turret = model->object_by_name(idstring("turret"));
    Object3D* gun = model->object_by_name(idstring("gun"));
    animator->play(idstring("spin"), 0, 0.0f);
    frame(*model, 1.0f);
    ASSERT_NEAR(turret->local_position().z, 10.0f, 1e-3f);

    EXPECT_EQ(animator->bind_all(), 0) << "already bound";
    model->set_animations_enabled(false);
    EXPECT_FALSE(animator->bound());
    EXPECT_EQ(turret->controller(channel_number::position), nullptr);
    EXPECT_EQ(turret->controller(channel_number::rotation), nullptr);
    EXPECT_NE(gun->controller(channel_number::position), nullptr) << "not a blended controller: kept";
    EXPECT_EQ(animator->unbind_all(), 0) << "already unbound";
    EXPECT_FALSE(model->update_flag());

    // While off, neither frames nor banked time move the animation.
    animator->bank_time(0.5f);
    animator->update(0.5f);
    model->set_animations_enabled(true);
    EXPECT_TRUE(model->update_flag());
    frame(*model, 0.0f);
    EXPECT_NEAR(turret->local_position().z, 10.0f, 1e-3f);
    frame(*model, 0.5f);
    EXPECT_NEAR(turret->local_position().z, 12.5f, 1e-3f);

    // Per bone, by name or alias: the turret goes, the root stays driven.
    model->set_animatable_enabled(idstring("top"), false);
    EXPECT_EQ(turret->controller(channel_number::position), nullptr);
    EXPECT_TRUE(animator->bound());
    turret->set_local_position({0, 0, 1});
    frame(*model, 0.25f);
    EXPECT_NEAR(turret->local_position().z, 1.0f, 1e-5f);
    model->set_animatable_enabled(idstring("turret"), true);
    frame(*model, 0.0f);
    EXPECT_NEAR(turret->local_position().z, 13.75f, 1e-3f);
}

// Bones switched on by name while the animations are off are the
// animator's all the same: switching the animations off, or the model's end,
// takes their controllers away, and the pose they froze at no longer
// overwrites where the object was placed.
TEST_F(SceneModelAnimatorTest, BonesSwitchedOnWhileOffGoWithTheAnimationsAndTheModel) {
    auto model = build();
    animation::SceneModelAnimator* animator = model->animator();
    Object3D* turret = model->object_by_name(idstring("turret"));
    animator->play(idstring("spin"), 0, 0.0f);
    frame(*model, 1.0f);
    ASSERT_NEAR(turret->local_position().z, 10.0f, 1e-3f);

    model->set_animations_enabled(false);
    model->set_animatable_enabled(idstring("top"), true);
    ASSERT_NE(turret->controller(channel_number::position), nullptr);
    model->set_animations_enabled(false);
    EXPECT_FALSE(animator->bound());
    EXPECT_EQ(turret->controller(channel_number::position), nullptr);
    EXPECT_EQ(turret->controller(channel_number::rotation), nullptr);
    turret->set_local_position({0, 0, 1});
    model->request_update(1);
    frame(*model, 0.25f);
    EXPECT_NEAR(turret->local_position().z, 1.0f, 1e-5f);

    model->set_animatable_enabled(idstring("top"), true);
    ASSERT_NE(turret->controller(channel_number::position), nullptr);
    model->end();
    EXPECT_EQ(turret->controller(channel_number::position), nullptr);
    EXPECT_EQ(turret->controller(channel_number::rotation), nullptr);
}

TEST_F(SceneModelAnimatorTest, TheRootAfterItsChannelsGoAndWithoutARoot) {
    auto model = build();
    animation::SceneModelAnimator* animator = model->animator();
    Object3D* root = model->object_by_name(idstring("root"));
    animator->play(idstring("spin"), 0, 0.0f);
    frame(*model, 1.0f);

    // Unbinding the root forgets its channels but not the object.
    model->set_animatable_enabled(idstring("root"), false);
    root->set_local_position({7, 8, 9});
    EXPECT_EQ(animator->root_object(), root);
    EXPECT_EQ(animator->root_position(), (Vector3{7, 8, 9}));

    // A set whose alignment bone the model lacks: the origin, no turn.
    auto drifting = build("drift.xml");
    ASSERT_NE(drifting->animator(), nullptr);
    drifting->animator()->update(0.1f);
    EXPECT_EQ(drifting->animator()->root_object(), nullptr);
    EXPECT_EQ(drifting->animator()->root_position(), (Vector3{}));
    const GQuat turn = drifting->animator()->root_rotation();
    EXPECT_EQ((std::vector<float>{turn.x, turn.y, turn.z, turn.w}), (std::vector<float>{0, 0, 0, 1}));

    // An alignment bone whose object moves by its own controller is no root.
    auto gun = build("gun.xml");
    ASSERT_NE(gun->animator(), nullptr);
    gun->animator()->update(0.1f);
    EXPECT_EQ(gun->animator()->root_object(), nullptr);
    EXPECT_EQ(gun->animator()->root_position(), (Vector3{}));
}

// A level of detail that does not update an object leaves its bone out of
// the blend; the bones of objects without a record stay in.
TEST_F(SceneModelAnimatorTest, ALevelChangeReenablesExactlyTheBonesOfThatLevel) {
    auto model = build("levels.xml");
    animation::AnimationMixer& mixer = model->animator()->mixer();
    const auto enabled = [&mixer] {
        std::vector<bool> flags;
        for (const animation::PoseEntry& entry : mixer.pose()) flags.push_back(entry.enabled);
        return flags;
    };
    model->select_level(1);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, true, true}));
    model->select_level(0);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, true}));
}

// A bone of the set that names no object of the model is said at its own
// line in the animation file, once however often the model is built, with
// the object meant; one a modifier names rightly is not blamed there.
TEST_F(SceneModelAnimatorTest, ABoneThatNamesNoObjectIsSaidAtItsLine) {
    write("anims/typo.xml", R"(<anim_def>
<animatable_set name="typo_bones">
  <bone name="root" alignment="true"/>
  <bone name="turet"/>
</animatable_set>
<animation_set name="typo_moves" animatable_set="typo_bones"/>
</anim_def>)");
    animation::AnimationDatabase::instance().read_definition_file("anims/typo.xml");
    write_definition("typo.xml", R"(
<torvan file="units/crew/crew.mdl" orientation_object="root"/>
<object name="root"/>
<object name="turret"/>
<animation_set name="typo_moves"/>
)");
    testing::internal::CaptureStderr();
    auto model = build("typo.xml");
    auto again = build("typo.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "[Animation] anims/typo.xml(4): name=\"turet\" names no object of the model ";
    EXPECT_EQ(said.rfind(line, 0), 0u) << said;
    EXPECT_NE(said.find("; the bone is not animated (did you mean turret?)\n"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "once: " << said;
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->animator(), nullptr);
}

// Models without an animator: a definition that names no set, or a set the
// database lacks. The switches do nothing there.
TEST_F(SceneModelAnimatorTest, AModelWithoutAnimatorIgnoresTheSwitches) {
    for (const char* file : {"plain.xml", "unknown_set.xml"}) {
        testing::internal::CaptureStderr();
        auto model = build(file);
        build(file);  // said at the first build only
        const std::string said = testing::internal::GetCapturedStderr();
        if (std::string(file) == "plain.xml") {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said.rfind("[SceneModelLoader] unknown_set.xml(", 0), 0u) << said;
            EXPECT_NE(
                said.find("): name=\"crew_movs\" names no animation set; the model is not animated (did you "
                          "mean crew_moves?)\n"),
                std::string::npos)
                << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        }
        ASSERT_NE(model, nullptr) << file;
        EXPECT_EQ(model->animator(), nullptr) << file;
        model->set_animations_enabled(true);
        model->set_animatable_enabled(idstring("turret"), true);
        EXPECT_EQ(model->object_by_name(idstring("turret"))->controller(channel_number::position), nullptr)
            << file;
        EXPECT_FALSE(model->update_flag()) << file;
    }
}

TEST_F(SceneModelAnimatorTest, BlendedControllersAnswerTheirKindsAndLeaveUnsetValuesAlone) {
    auto model = build();
    animation::AnimationMixer& mixer = model->animator()->mixer();
    const animation::BlendedVector3Controller position(mixer, 1);
    const animation::BlendedRotationController rotation(mixer, 1);
    struct Kinds {
        const Controller* controller;
        std::uint32_t type;
        const char* text;
    };
    for (const Kinds& k :
         {Kinds{&position, 103005862u, "0x0623bea6"}, Kinds{&rotation, 3104866532u, "0xb91080e4"}}) {
        EXPECT_EQ(k.controller->type_id(), k.type);
        for (std::uint32_t id : {k.type, 2048092917u, 783563895u, 1673408531u})
            EXPECT_TRUE(k.controller->is_kind_of(id)) << k.text << " " << id;
        EXPECT_EQ(k.controller->memory_size(), 20);
        std::ostringstream text;
        k.controller->write_text(text);
        EXPECT_EQ(text.str(), k.text);
    }
    EXPECT_TRUE(position.is_kind_of(520177156u));
    EXPECT_TRUE(rotation.is_kind_of(1447983633u));

    // Nothing played: the pose holds no value, so outputs stay as they were.
    Vector3 p{1, 2, 3};
    GQuat q = quarter_turn;
    Matrix4 m;
    m.m[0][1] = 5.0f;
    position.evaluate(0.0f, &p);
    rotation.evaluate(0.0f, &q);
    rotation.evaluate_matrix(0.0f, &m);
    EXPECT_EQ(p, (Vector3{1, 2, 3}));
    EXPECT_FLOAT_EQ(q.z, quarter_turn.z);
    EXPECT_FLOAT_EQ(m.m[0][1], 5.0f);
}

}  // namespace
}  // namespace kvr::test
