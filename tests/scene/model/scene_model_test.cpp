#include "scene/model/scene_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/value_controllers.h"
#include "physics/constraints.h"
#include "physics/havok_dummy_animatable.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_world.h"
#include "render/model/lod_renderable.h"
#include "scene/culling_manager.h"
#include "scene/model/scene_model_handlers.h"
#include "scene/model/scene_model_test_support.h"
#include "scene/model/vehicle_interface.h"
#include "scene/occluder_manager.h"
#include "scene/scene_manager.h"
#include "script/libraries/timer.h"

namespace kvr::test {
namespace {

using script::idstring;
using script::ScriptValue;

// A tank: a root node at (1, 0, 0), a hull with a body, a turret that a
// position animation of 2 seconds lifts, two wheels, a lamp; graphic groups
// "wheels" and "top" (off at the start).
class SceneModelInstanceTest : public SceneModelTest {
protected:
    SceneModelInstanceTest() {
        ModelFile file;
        file.node("root")->set_local_position({1, 0, 0});
        file.model("hull", {-2, -1, -1}, {2, 1, 1})->set_local_position({0, 0, 50});
        Model* turret = file.model("turret");
        auto* lift = file.add(new LinearVector3Controller);
        lift->set_key(0.0f, {0, 0, 0});
        lift->set_key(2.0f, {0, 0, 10});
        turret->set_controller(channel_number::position, lift);
        file.model("wheel_l");
        file.model("wheel_r");
        file.light("lamp");
        write("units/tank/tank.mdl", file.bytes());
        write_definition("tank.xml", R"(
<torvan file="units/tank/tank.mdl" orientation_object="root" unreferenced_texture_release="true"/>
<object name="root"/>
<object name="hull"/>
<object name="turret"/>
<object name="wheel_l" hidden="true"/>
<object name="wheel_r"/>
<object name="lamp"/>
<graphic_group name="wheels"><object name="wheel_l"/><object name="wheel_r"/></graphic_group>
<graphic_group name="top" start_active="false"><object name="turret"/><object name="wheel_r"/></graphic_group>
<body name="hull_body"><shape name="hull" collision_type="box"/></body>
<animation_group name="lift" playing="false"><member name="turret"/></animation_group>
)");
        loader.set_scene(&scene);
    }

    std::unique_ptr<SceneModel, std::function<void(SceneModel*)>> build(Vector3 position = {}) {
        SceneModel* made = loader.create_scene_model("tank.xml", position, GQuat{}, idstring("tank"), idstring("tank"));
        return {made, [this](SceneModel* model) { loader.release_scene_model(model); }};
    }

    const culling_manager::Group& group(const SceneModel& model, std::size_t i) {
        return *model.culling_groups().at(i).group;
    }
    static bool holds(const culling_manager::Group& group, const Object3D* object) {
        for (const auto* members : {&group.visible_members(), &group.hidden_members()}) {
            for (const Renderable* member : *members) {
                if (member == dynamic_cast<const Renderable*>(object)) return true;
            }
        }
        return false;
    }

    ::SceneManager scene{""};
    // The scene's own groups, before any model.
    const std::size_t scene_groups = scene.culling_manager().groups().size();
};

TEST_F(SceneModelInstanceTest, BuildsItsOwnClonesPlacedAtTheSpawnPoint) {
    auto first = build({10, 0, 0});
    auto second = build({0, 20, 0});
    ASSERT_TRUE(first && second);
    SceneModelDefinition* definition = loader.definition("tank.xml");
    EXPECT_EQ(first->definition(), definition);
    EXPECT_EQ(second->definition(), definition);
    EXPECT_EQ(definition->reference_count, 2);
    EXPECT_EQ(loader.model_file_total(), 1u);

    // Clones of the file's objects, one set per instance.
    const SceneModelFile& file = *loader.model_file(definition->model_file_key());
    Object3D* hull = first->object_by_name(idstring("hull"));
    ASSERT_NE(hull, nullptr);
    EXPECT_NE(hull, file.objects_by_name.at(idstring("hull")));
    EXPECT_NE(hull, second->object_by_name(idstring("hull")));

    // The root lands on the spawn point; other top-level objects keep their offset to it.
    EXPECT_EQ(first->root(), first->object_by_name(idstring("root")));
    EXPECT_NEAR(first->root()->world_position().x, 10.0f, 1e-4f);
    EXPECT_NEAR(hull->world_position().x, 9.0f, 1e-4f);
    EXPECT_NEAR(hull->world_position().z, 50.0f, 1e-4f);
    EXPECT_NEAR(second->root()->world_position().y, 20.0f, 1e-4f);

    // Hidden entries start invisible; the lamp joined the scene's lights.
    EXPECT_FALSE(kind_cast<RenderableObject3D>(first->object_by_name(idstring("wheel_l")))->visibility());
    EXPECT_TRUE(kind_cast<RenderableObject3D>(first->object_by_name(idstring("wheel_r")))->visibility());
    EXPECT_EQ(first->lights().size(), 1u);
    EXPECT_EQ(scene.light_set().lights.size(), 2u);
    // The bounding box, in the root's space, is kept by the first build.
    EXPECT_TRUE(definition->bounding_volume_ready);
    EXPECT_NEAR(definition->bounding_volume.max.z, 51.0f, 1e-4f);
}

// The last step of a build asks for the model's vehicle, once its bodies
// stand; the model owns what it gets and switches it with itself.
TEST_F(SceneModelInstanceTest, TheVehicleHandlerGivesEveryBuildItsVehicle) {
    struct Chassis final : VehicleInterface {
        explicit Chassis(Body* driven) : body(driven) {}
        void add_to_world() override {}
        void set_active(bool on) override { active = on; }
        Body* body;
        bool active = false;
    };
    auto& make = scene_model_handlers().make_vehicle;
    struct Uninstall {
        SceneModelHandlers::VehicleMaker& make;
        ~Uninstall() { make = nullptr; }
    } uninstall{make};
    make = [](const SceneModelDefinition&, SceneModel& model) -> std::unique_ptr<VehicleInterface> {
        return std::make_unique<Chassis>(model.body(idstring("hull_body")));
    };
    auto tank = build();
    ASSERT_TRUE(tank);
    auto* chassis = dynamic_cast<Chassis*>(tank->vehicle());
    ASSERT_NE(chassis, nullptr);
    EXPECT_NE(chassis->body, nullptr);
    EXPECT_EQ(chassis->active, tank->is_active());
    tank->set_active(!tank->is_active());
    EXPECT_EQ(chassis->active, tank->is_active());
}

TEST_F(SceneModelInstanceTest, FindsObjectsByNameAndPattern) {
    auto model = build();
    struct Case {
        const char* pattern;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {"wheel_*", {"wheel_l", "wheel_r"}},
        {"*", {"hull", "lamp", "root", "turret", "wheel_l", "wheel_r"}},
        {"turret", {"turret"}},
        {"wheel", {}},
        {"tracks*", {}},
    };
    for (const Case& c : cases) {
        std::vector<Object3D*> found = model->get_objects(idstring(c.pattern));
        std::vector<std::string> names;
        for (Object3D* object : found) names.push_back(object->name().text());
        EXPECT_EQ(names, std::vector<std::string>(c.names.begin(), c.names.end())) << c.pattern;
    }
    EXPECT_EQ(model->object_by_name(idstring("nothing")), nullptr);
    EXPECT_EQ(model->object_at(-1), nullptr);
    EXPECT_EQ(model->object_at(100), nullptr);
}

// The box of every object in the root's space: a model spawned turned and
// elsewhere has the same box as one at the origin.
TEST_F(SceneModelInstanceTest, TheBoundingBoxIsTakenInTheRootsSpace) {
    auto plain = build();
    SceneModel* turned =
        loader.create_scene_model("tank.xml", {100, -30, 5}, GQuat::from_axis_angle({0, 0, 1}, 1.5707964f),
                                  idstring("tank"), idstring("tank"));
    ASSERT_NE(turned, nullptr);
    const BoundingVolume a = plain->bounding_box();
    const BoundingVolume b = turned->bounding_box();
    EXPECT_EQ(a.flags, BoundingVolume::box_valid | BoundingVolume::sphere_valid);
    // The hull spans x -2..2 at z 50 around the root's offset of 1; the
    // other models -1..1 at z 0.
    EXPECT_NEAR(a.min.x, -3.0f, 1e-4f);
    EXPECT_NEAR(a.max.x, 1.0f, 1e-4f);
    EXPECT_NEAR(a.min.z, -1.0f, 1e-4f);
    EXPECT_NEAR(a.max.z, 51.0f, 1e-4f);
    EXPECT_NEAR(a.radius, std::sqrt(1.0f + 1.0f + 51.0f * 51.0f), 1e-3f);
    for (const auto& [x, y] : {std::pair{a.min, b.min}, std::pair{a.max, b.max}}) {
        EXPECT_NEAR((x - y).length(), 0.0f, 1e-3f);
    }
    loader.release_scene_model(turned);
}

TEST_F(SceneModelInstanceTest, ShowsAndHidesGraphicGroups) {
    auto model = build();
    ASSERT_EQ(model->culling_groups().size(), 3u);
    Object3D* hull = model->object_by_name(idstring("hull"));
    Object3D* turret = model->object_by_name(idstring("turret"));
    Object3D* wheel_r = model->object_by_name(idstring("wheel_r"));
    // Every renderable not in a graphic group is in the default group.
    EXPECT_TRUE(holds(group(*model, 0), hull));
    EXPECT_FALSE(holds(group(*model, 0), turret));
    EXPECT_TRUE(group(*model, 1).enabled());
    EXPECT_FALSE(group(*model, 2).enabled());
    EXPECT_EQ(scene.culling_manager().groups().size(), scene_groups + 3);

    model->set_visibility(idstring("wheels"), false);
    EXPECT_FALSE(model->visibility(idstring("wheels")));
    EXPECT_FALSE(group(*model, 1).enabled());
    EXPECT_FALSE(model->visibility(idstring("nothing")));

    // Hiding the model turns every group off; showing it restores the stored flags.
    model->set_visibility(idstring("wheels"), true);
    model->set_visible(false);
    EXPECT_FALSE(group(*model, 0).enabled() || group(*model, 1).enabled());
    model->set_visibility(idstring("wheels"), false);
    model->set_visible(true);
    EXPECT_TRUE(group(*model, 0).enabled());
    EXPECT_FALSE(group(*model, 1).enabled());
    EXPECT_FALSE(group(*model, 2).enabled());

    // Activating a group takes its objects out of the other enabled groups.
    model->set_visibility(idstring("wheels"), true);
    model->activate_graphic_group(idstring("top"));
    EXPECT_TRUE(model->visibility(idstring("top")));
    EXPECT_TRUE(holds(group(*model, 2), wheel_r));
    EXPECT_FALSE(holds(group(*model, 1), wheel_r));

    // Drawn directly: no groups are left for the switches to act on.
    model->disable_rendering_permanent();
    EXPECT_TRUE(model->culling_groups().empty());
    EXPECT_EQ(model->direct_renderables(), model->renderables());
    EXPECT_EQ(scene.culling_manager().groups().size(), scene_groups);
    model->set_visibility(idstring("top"), false);
    model->activate_graphic_group(idstring("wheels"));
    model->set_visible(false);
    EXPECT_FALSE(model->visibility(idstring("top")));
}

// A group culled by one object's box: the box, in that object's space,
// holds every member, also one far from the object (the wheels lie 50
// below the hull), and in every build of the type. A member's shadow
// caster joins the member's group; a level-of-detail member joins as
// itself, its levels in no group.
TEST_F(SceneModelInstanceTest, AGroupWithACullingObjectIsBoundedByItsMembers) {
    ModelFile file;
    file.node("root");
    file.model("hull", {-2, -1, -1}, {2, 1, 1})->set_local_position({0, 0, 50});
    file.model("wheel_l");
    file.model("wheel_r");
    file.model("wheel_r.ShadowCaster");
    file.model("turret");
    write("units/tank/cast.mdl", file.bytes());
    write_definition("culled.xml", R"(
<torvan file="units/tank/cast.mdl" orientation_object="root"/>
<object name="root"/>
<object name="hull"/>
<object name="wheel_l"/>
<object name="wheel_r" shadow_caster="true"/>
<graphic_group name="wheels" culling_object="hull"><object name="wheel_l"/><object name="wheel_r"/></graphic_group>
<lod_object name="far_turret"><object name="turret" max_distance="30"/></lod_object>
<graphic_group name="top"><object name="far_turret"/></graphic_group>
)");
    for (const Vector3 place : {Vector3{0, 0, 0}, Vector3{30, -20, 5}}) {
        SceneModel* model =
            loader.create_scene_model("culled.xml", place, GQuat{}, idstring("tank"), idstring("tank"));
        ASSERT_NE(model, nullptr);
        const culling_manager::Group& wheels = group(*model, 1);
        ASSERT_EQ(wheels.owner(), dynamic_cast<RenderableObject3D*>(model->object_by_name(idstring("hull"))));
        const BoundingVolume& box = wheels.volume();
        EXPECT_NEAR(box.min.z, -51.0f, 1e-3f);
        EXPECT_NEAR(box.max.z, -49.0f, 1e-3f);
        EXPECT_NEAR(box.min.x, -1.0f, 1e-3f);
        EXPECT_NEAR(box.max.x, 1.0f, 1e-3f);
        EXPECT_GE(box.radius, 51.0f);
        const Object3D* caster = model->object_by_name(idstring("wheel_r.ShadowCaster"));
        ASSERT_NE(caster, nullptr);
        EXPECT_TRUE(holds(wheels, caster));
        EXPECT_FALSE(holds(group(*model, 0), caster));
        const Object3D* turret = model->object_by_name(idstring("turret"));
        const auto* lod = dynamic_cast<const LodRenderable*>(group(*model, 2).visible_members().at(0));
        ASSERT_NE(lod, nullptr);
        EXPECT_EQ(lod->entries().at(0).renderable, dynamic_cast<const Renderable*>(turret));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(holds(group(*model, i), turret)) << i;
        loader.release_scene_model(model);
    }
}

// A group whose start is random starts at the generator's next number's
// share of its length.
TEST_F(SceneModelInstanceTest, ARandomStartTakesTheNextRandomNumbersShareOfTheLength) {
    write_definition("random.xml", R"(
<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/>
<object name="turret"/>
<animation_group name="lift" playing="false" start_time="random"><member name="turret"/></animation_group>
)");
    std::srand(11);
    const int r = std::rand() % 32768;
    ASSERT_GT(r, 0);
    std::srand(11);
    SceneModel* model =
        loader.create_scene_model("random.xml", {}, GQuat{}, idstring("tank"), idstring("tank"));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->anim_length(idstring("lift")), 2.0f);
    EXPECT_NEAR(model->anim_time(idstring("lift")), static_cast<float>(r) * 2.0f * 3.05185e-05f, 1e-5f);
    loader.release_scene_model(model);
}

TEST_F(SceneModelInstanceTest, DrawsDirectlyOnlyWhileShownAndListsItsMaterialsOnce) {
    auto model = build();
    auto names = [&] {
        std::vector<Renderable*> drawn;
        model->render_direct(nullptr, &drawn);
        std::vector<std::string> out;
        for (Renderable* renderable : drawn)
            out.push_back(dynamic_cast<Object3D*>(renderable)->name().text());
        return out;
    };
    // Still culled: the groups whose flag is on ("top" is off; wheel_l is hidden).
    EXPECT_EQ(names(), (std::vector<std::string>{"hull", "wheel_r"}));

    model->disable_rendering_permanent();
    EXPECT_TRUE(model->culling_groups().empty());
    std::vector<std::string> direct = names();
    std::sort(direct.begin(), direct.end());
    EXPECT_EQ(direct, (std::vector<std::string>{"hull", "turret", "wheel_r"}));
    model->set_direct_render_depth(7.0f);
    EXPECT_EQ(kind_cast<Model>(model->object_by_name(idstring("turret")))->sort_depth(), 7.0f);
    model->set_visible(false);
    EXPECT_TRUE(names().empty());
    model->set_visible(true);
    model->set_active(false);
    EXPECT_TRUE(names().empty());

    // Five models share the one material: its clone, once.
    std::vector<Material*> used{nullptr, nullptr};
    model->used_materials(used);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0], model->materials().at(idstring("paint")));
}

TEST_F(SceneModelInstanceTest, SetObjectVisibilityPublishesOnlyARealChangeOfARenderable) {
    auto model = build();
    auto* wheel = kind_cast<RenderableObject3D>(model->object_by_name(idstring("wheel_l")));
    // Its culling group is told, and draws it from now on.
    const auto drawn = [&] {
        const auto& members = group(*model, 1).visible_members();
        return std::find(members.begin(), members.end(), static_cast<Renderable*>(wheel)) != members.end();
    };
    ASSERT_FALSE(drawn());
    model->set_object_visibility(idstring("wheel_l"), true);
    EXPECT_TRUE(wheel->visibility());
    EXPECT_TRUE(drawn());
    model->set_object_visibility(idstring("root"), false);  // not renderable
    model->set_object_visibility(idstring("nothing"), false);
    EXPECT_TRUE(wheel->visibility());
}

// Seconds of a timer of the test's own, so that clock times are exact.
class SceneModelAnimationTest : public SceneModelInstanceTest {
protected:
    std::unique_ptr<SceneModel, std::function<void(SceneModel*)>> build_timed() {
        auto model = build();
        model->set_animation_timer(&timer);
        return model;
    }
    Timer timer;
};

TEST_F(SceneModelAnimationTest, PlaysAGroupAndMovesItsObjects) {
    auto model = build_timed();
    const idstring lift("lift");
    Object3D* turret = model->object_by_name(idstring("turret"));
    EXPECT_FLOAT_EQ(model->anim_length(lift), 2.0f);
    EXPECT_FLOAT_EQ(model->anim_length(idstring()), 0.0f);
    EXPECT_FALSE(model->anim_is_playing(lift));
    EXPECT_FALSE(model->update_flag());

    timer.advance(5.0f);
    model->anim_play(lift, 1.0f);
    EXPECT_FLOAT_EQ(model->anim_time(lift), 0.0f);  // the time it had before
    EXPECT_TRUE(model->update_flag());
    timer.advance(1.0f);
    EXPECT_TRUE(model->anim_is_playing(lift));
    model->update_before_physics();
    model->update_after_physics();
    EXPECT_NEAR(turret->local_position().z, 5.0f, 1e-4f);

    // Playing to an end stops there; a negative speed stops at or below it.
    model->anim_play_to(lift, 1.5f, 1.0f);
    timer.advance(1.0f);
    EXPECT_FLOAT_EQ(model->anim_time(lift), 1.5f);
    EXPECT_TRUE(model->anim_is_playing_to(lift));
    EXPECT_FALSE(model->anim_is_playing(lift));
    model->anim_play_to(lift, 0.5f, -1.0f);
    timer.advance(2.0f);
    EXPECT_FLOAT_EQ(model->anim_time(lift), 0.5f);
    EXPECT_FLOAT_EQ(model->anim_playing_speed(lift), -1.0f);

    // Exactly at its length the group no longer plays.
    model->anim_set_time(lift, 2.0f);
    model->anim_play(lift, 1.0f);
    EXPECT_FALSE(model->anim_is_playing(lift));

    model->anim_stop(lift);
    EXPECT_FLOAT_EQ(model->anim_time(lift), 0.0f);
    EXPECT_FALSE(model->anim_is_playing(lift));
    // A paused group moves without starting.
    model->anim_set_time(lift, 1.0f);
    timer.advance(1.0f);
    EXPECT_FLOAT_EQ(model->anim_time(lift), 1.0f);

    // Unknown groups do nothing.
    model->anim_play(idstring("nothing"), 1.0f);
    EXPECT_FALSE(model->anim_is_playing(idstring("nothing")));
    EXPECT_FLOAT_EQ(model->anim_time(idstring("nothing")), 0.0f);
    EXPECT_EQ(model->anim_groups(), (std::vector<idstring>{idstring(), lift}));
}

TEST_F(SceneModelAnimationTest, DeactivationFreezesAPlayingGroupAndReactivationResumesItWithoutItsEnd) {
    auto model = build_timed();
    const idstring lift("lift");
    model->anim_play_to(lift, 1.5f, 1.0f);
    timer.advance(1.0f);
    model->set_active(false);
    EXPECT_FALSE(model->is_active());
    EXPECT_FALSE(model->is_visible());
    EXPECT_EQ(scene.light_set().lights.size(), 0u);
    timer.advance(10.0f);
    EXPECT_FLOAT_EQ(model->anim_time(lift), 1.0f);
    model->set_active(false);  // no change

    model->set_active(true);
    EXPECT_EQ(scene.light_set().lights.size(), 1u);
    timer.advance(0.75f);
    EXPECT_FLOAT_EQ(model->anim_time(lift), 1.75f);
    EXPECT_FALSE(model->anim_is_playing_to(lift));

    // A stopped group stays stopped across a deactivation.
    model->anim_stop(lift);
    model->set_active(false);
    model->set_active(true);
    timer.advance(1.0f);
    EXPECT_FLOAT_EQ(model->anim_time(lift), 0.0f);
}

// A declared group starts at its start time, playing or not as declared,
// and is as long as its longest member; a finished group stays finished
// across a deactivation, and stopping the last running group lets the
// model rest.
TEST_F(SceneModelAnimationTest, GroupsStartAsDeclaredAndAFinishedGroupStaysFinished) {
    ModelFile file;
    file.node("root");
    const auto animated = [&file](const char* name, float length) {
        auto* lift = file.add(new LinearVector3Controller);
        lift->set_key(0.0f, {0, 0, 0});
        lift->set_key(length, {0, 0, 1});
        file.model(name)->set_controller(channel_number::position, lift);
    };
    animated("turret", 3.0f);
    animated("wheel_r", 2.0f);
    write("units/tank/spin.mdl", file.bytes());
    write_definition("spin.xml", R"(<torvan file="units/tank/spin.mdl" orientation_object="root"/>
<object name="root"/><object name="turret"/><object name="wheel_r"/>
<animation_group name="spin" playing="true" start_time="0.5"><member name="turret"/><member name="wheel_r"/></animation_group>
)");
    SceneModel* made = loader.create_scene_model("spin.xml", {}, GQuat{}, idstring("tank"), idstring("tank"));
    ASSERT_NE(made, nullptr);
    made->set_animation_timer(&timer);
    const idstring spin("spin");
    EXPECT_FLOAT_EQ(made->anim_length(spin), 3.0f);
    EXPECT_FLOAT_EQ(made->anim_time(spin), 0.5f);
    EXPECT_TRUE(made->anim_is_playing(spin));
    EXPECT_TRUE(made->update_flag());
    timer.advance(1.0f);
    EXPECT_FLOAT_EQ(made->anim_time(spin), 1.5f);

    made->anim_play_to(spin, 2.0f, 1.0f);
    timer.advance(1.0f);
    ASSERT_FLOAT_EQ(made->anim_time(spin), 2.0f);
    made->set_active(false);
    made->set_active(true);
    timer.advance(1.0f);
    EXPECT_FLOAT_EQ(made->anim_time(spin), 2.0f);
    EXPECT_FALSE(made->anim_is_playing(spin));

    made->anim_play(spin, 1.0f);
    made->update_before_physics();
    made->update_after_physics();
    made->refresh_active();
    EXPECT_TRUE(made->update_flag());
    made->anim_stop(spin);
    EXPECT_FALSE(made->update_flag());
    loader.release_scene_model(made);
}

// Counts the owner's notifications.
struct CountingOwner : SceneModelOwner {
    void refresh_update_state() override { ++calls; }
    int calls = 0;
};

TEST_F(SceneModelInstanceTest, RequestUpdateNotifiesTheOwnerOnceAndOwesPasses) {
    auto model = build();
    CountingOwner owner;
    model->set_owner(&owner);
    ASSERT_FALSE(model->update_flag());
    model->request_update(1);
    model->request_update(1);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(model->pending_updates(), 1);
    model->request_update(3);
    EXPECT_EQ(model->pending_updates(), 3);
    for (int i = 0; i < 3; ++i) {
        model->update_before_physics();
        model->update_after_physics();
    }
    EXPECT_EQ(model->pending_updates(), 0);
    model->refresh_active();
    EXPECT_FALSE(model->update_flag());
    EXPECT_EQ(owner.calls, 2);

    // A level is asked for per frame only; with one level it is ignored.
    model->request_level(1);
    EXPECT_EQ(model->requested_level(), 1);
    model->update_before_physics();
    model->update_after_physics();
    EXPECT_EQ(model->requested_level(), INT_MAX);
    EXPECT_EQ(model->current_level(), 0);
    EXPECT_EQ(model->level_count(), 0u);
}

// A model linked below another is updated while that one is, and rests
// with it; a link to itself is none.
TEST_F(SceneModelInstanceTest, ALinkedModelIsUpdatedWhileItsParentIs) {
    auto parent = build();
    auto child = build();
    CountingOwner owner;
    child->set_owner(&owner);
    child->set_link_parent(child.get());
    EXPECT_EQ(child->link_parent(), nullptr);
    child->set_link_parent(parent.get());
    EXPECT_FALSE(child->update_flag());
    parent->request_update(1);
    child->refresh_active();
    EXPECT_TRUE(child->update_flag());
    EXPECT_EQ(owner.calls, 1);
    parent->update_before_physics();
    parent->update_after_physics();
    parent->refresh_active();
    child->refresh_active();
    EXPECT_FALSE(child->update_flag());
    EXPECT_EQ(owner.calls, 2);
    child->set_link_parent(nullptr);
}

// Search maps through the handler table: "targets" is map 7, any other
// name has none. The table records what is filed and taken out.
struct SearchMapRecorder {
    SearchMapRecorder() : saved(scene_model_handlers()) {
        SceneModelHandlers& handlers = scene_model_handlers();
        handlers.search_map = [](idstring name) {
            return name == idstring("targets") ? script::ScriptValue::from_number(7) : script::ScriptValue();
        };
        handlers.add_search_entry = [this](const script::ScriptValue& map, Object3D* object,
                                           const script::ScriptValue& unit) {
            filed.push_back({map.to_number(), object, unit.is_void() ? -1.0f : unit.to_number()});
            return next_handle++;
        };
        handlers.remove_search_entry = [this](const script::ScriptValue&, std::int32_t handle) {
            removed.push_back(handle);
        };
        handlers.set_search_entry_unit = [this](const script::ScriptValue&, std::int32_t handle,
                                                const script::ScriptValue& unit) {
            filed.at(static_cast<std::size_t>(handle)).unit = unit.to_number();
        };
    }
    ~SearchMapRecorder() { scene_model_handlers() = saved; }

    struct Filed {
        float map;
        Object3D* object;
        float unit;
    };
    SceneModelHandlers saved;
    std::vector<Filed> filed;
    std::vector<std::int32_t> removed;
    std::int32_t next_handle = 0;
};

struct NumberedOwner : SceneModelOwner {
    void refresh_update_state() override {}
    script::ScriptValue owner_value() override { return script::ScriptValue::from_number(42); }
};

TEST_F(SceneModelInstanceTest, ListedObjectsAreInTheirSearchMapsWhileTheModelIsActive) {
    write_definition("scout.xml", R"(
<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/><object name="hull"/><object name="turret"/>
<map name="targets"><object name="turret"/><object name="gone"/></map>
<map name="elsewhere"><object name="hull"/></map>
)");
    SearchMapRecorder maps;
    SceneModel* const made =
        loader.create_scene_model("scout.xml", {}, GQuat{}, idstring("scout"), idstring("scout"));
    ASSERT_NE(made, nullptr);
    // A map that the library does not have lists nothing; an object the
    // model lacks is listed but never filed.
    ASSERT_EQ(made->search_entries().size(), 2u);
    Object3D* const turret = made->object_by_name(idstring("turret"));
    ASSERT_EQ(maps.filed.size(), 1u);
    EXPECT_EQ(maps.filed[0].map, 7.0f);
    EXPECT_EQ(maps.filed[0].object, turret);
    EXPECT_EQ(maps.filed[0].unit, -1.0f);
    EXPECT_EQ(made->search_entries()[1].handle, -1);

    // A new owner becomes the filed entry's unit where it is; refiled
    // entries keep it.
    NumberedOwner owner;
    made->set_owner(&owner);
    EXPECT_TRUE(maps.removed.empty());
    EXPECT_EQ(maps.filed[0].unit, 42.0f);

    made->set_active(false);
    EXPECT_EQ(maps.removed, std::vector<std::int32_t>{0});
    EXPECT_EQ(made->search_entries()[0].handle, -1);
    made->set_active(false);
    EXPECT_EQ(maps.removed.size(), 1u);
    made->set_active(true);
    ASSERT_EQ(maps.filed.size(), 2u);
    EXPECT_EQ(maps.filed[1].unit, 42.0f);
    EXPECT_EQ(made->search_entries()[0].handle, 1);

    loader.release_scene_model(made);
    EXPECT_EQ(maps.removed, (std::vector<std::int32_t>{0, 1}));
}

TEST_F(SceneModelInstanceTest, MakesItsBodiesWhichFallInThePhysicsWorld) {
    PhysicsWorld world{PhysicsWorldSettings{}};
    auto model = build({0, 0, 100});
    ASSERT_EQ(model->bodies().size(), 1u);
    Body* hull_body = model->body(idstring("hull_body"));
    ASSERT_NE(hull_body, nullptr);
    EXPECT_EQ(model->body_index(idstring("hull_body")), 0);
    EXPECT_EQ(model->body_index(idstring("nothing")), -1);
    EXPECT_EQ(model->phantom(idstring("hull_body")), nullptr);
    Object3D* hull = model->object_by_name(idstring("hull"));
    EXPECT_EQ(hull_body->owner(), hull);
    // The body, then the marker that splits the pass, end the update list.
    ASSERT_GE(model->animated_objects().size(), 2u);
    EXPECT_EQ(model->animated_objects().back(), &HavokDummyAnimatable::instance());

    hull_body->set_in_world(true, false);
    const float start = hull->world_position().z;
    for (int frame = 0; frame < 15; ++frame) {
        model->refresh_active();
        model->update_before_physics();
        world.step(1.0f / 30.0f);
        model->update_after_physics();
    }
    EXPECT_LT(hull->world_position().z, start - 10.0f);
    EXPECT_TRUE(model->update_flag());

    // Deactivated it leaves the world; reactivated it comes back.
    model->set_active(false);
    EXPECT_FALSE(hull_body->in_world());
    EXPECT_EQ(model->parked_bodies().size(), 1u);
    model->mark_bodies_dirty();
    model->replace_bodies();
    EXPECT_FALSE(hull_body->in_world());
    model->set_active(true);
    EXPECT_TRUE(hull_body->in_world());
    EXPECT_TRUE(model->parked_bodies().empty());

    model.reset();
    EXPECT_TRUE(world.kit_world()->bodies().empty());
}

// An idle model leaves its keyframed bodies still: a speed kept from their
// last move would go on pushing whatever touches them.
TEST_F(SceneModelInstanceTest, AnIdleModelStopsItsKeyframedBodies) {
    PhysicsWorld world{PhysicsWorldSettings{}};
    auto model = build({0, 0, 100});
    Body* hull_body = model->body(idstring("hull_body"));
    ASSERT_NE(hull_body, nullptr);
    hull_body->set_keyframed();
    hull_body->set_in_world(true, false);
    hull_body->set_velocity({1, 2, 3});
    hull_body->set_angular_velocity({0, 0, 1});
    ASSERT_GT(hull_body->velocity().length_squared(), 0.0f);

    EXPECT_FALSE(model->needs_update());
    EXPECT_EQ(hull_body->velocity().length_squared(), 0.0f);
    EXPECT_EQ(hull_body->angular_velocity().length_squared(), 0.0f);
}

// A body that enters the world after the model was built is told to the
// model, which then runs it after the physics step: its owner shows the
// step's pose in the same frame, not one frame late.
TEST_F(SceneModelInstanceTest, ABodySwitchedOnLaterRunsAfterThePhysicsStep) {
    PhysicsWorld world{PhysicsWorldSettings{}};
    auto model = build({0, 0, 100});
    Body* hull_body = model->body(idstring("hull_body"));
    ASSERT_NE(hull_body, nullptr);
    Object3D* hull = model->object_by_name(idstring("hull"));
    const PhysicsHandlers saved = physics_handlers();
    static const char unit_stand_in = 0;
    const auto* unit = reinterpret_cast<const Unit*>(&unit_stand_in);
    physics_handlers().scene_model_physics_changed = [&model, unit](const Unit* changed) {
        if (changed == unit) model->physics_changed();
    };
    hull_body->set_unit(unit);
    hull_body->set_in_world(true, false);
    for (int frame = 0; frame < 10; ++frame) {
        model->refresh_active();
        model->update_before_physics();
        world.step(1.0f / 30.0f);
        model->update_after_physics();
        // What the body writes: its pose carried over the step's remainder.
        const float drawn = hull_body->position().z + hull_body->velocity().z * world.remainder();
        EXPECT_NEAR(hull->world_position().z, drawn, 0.01f) << "frame " << frame;
    }
    physics_handlers() = saved;
}

// Two constraints of one name: the name reaches the first, and the second
// once the first is removed. Replacing the bodies takes each constraint
// out and puts back exactly the enabled ones; the model's end releases
// what is left.
TEST_F(SceneModelInstanceTest, ConstraintsByNameReachTheFirstOfThatName) {
    PhysicsWorld world{PhysicsWorldSettings{}};
    ConstraintManager manager{world, nullptr};
    write_definition("hinged.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/><object name="hull"/><object name="turret"/><object name="wheel_r"/>
<body name="hull_body"><shape name="hull" collision_type="box"/></body>
<body name="turret_body"><shape name="turret" collision_type="box"/></body>
<body name="wheel_body"><shape name="wheel_r" collision_type="box"/></body>
<constraints>
  <hinge name="door" body_a="hull_body" body_b="turret_body" pivot="vector:0 0 0" axis="vector:0 0 1"/>
  <hinge name="door" body_a="hull_body" body_b="wheel_body" pivot="vector:0 0 0" axis="vector:0 0 1" enable="false"/>
</constraints>
)");
    SceneModel* made =
        loader.create_scene_model("hinged.xml", {}, GQuat{}, idstring("tank"), idstring("tank"));
    ASSERT_NE(made, nullptr);
    for (const auto& body : made->bodies()) body->set_in_world(true, false);
    ASSERT_EQ(made->constraints().size(), 2u);
    const std::int32_t first = made->constraints()[0].second;
    const std::int32_t second = made->constraints()[1].second;
    const idstring door("door");
    EXPECT_TRUE(made->is_constraint_enabled(door));
    EXPECT_EQ(made->constraint_name(1), door);
    EXPECT_EQ(made->constraint_name(2), idstring());

    made->disable_constraint(door);
    EXPECT_FALSE(manager.is_constraint_enabled(first));
    made->enable_constraint(door);
    EXPECT_TRUE(manager.is_in_world(first));
    EXPECT_FALSE(manager.is_constraint_enabled(second));

    made->mark_bodies_dirty();
    made->replace_bodies();
    EXPECT_TRUE(manager.is_in_world(first));
    EXPECT_FALSE(manager.is_in_world(second));

    made->remove_constraint(door);
    EXPECT_EQ(manager.used_count(), 1);
    EXPECT_TRUE(made->has_constraint(door));
    EXPECT_FALSE(made->is_constraint_enabled(door)) << "the second";
    made->enable_constraint(door);
    EXPECT_TRUE(manager.is_in_world(second));
    made->remove_constraint(door);
    EXPECT_FALSE(made->has_constraint(door));
    made->enable_constraint(door);

    made->remove_constraint(idstring("gone"));
    made->make_limited_hinge(
        {ScriptValue::from_string("lid"), made->body(idstring("hull_body"))->make_value(),
         made->body(idstring("turret_body"))->make_value(), ScriptValue::from_vector3({}),
         ScriptValue::from_vector3({0, 0, 1}), ScriptValue::from_number(-30), ScriptValue::from_number(30),
         ScriptValue::from_number(0)});
    EXPECT_TRUE(made->is_constraint_enabled(idstring("lid")));
    EXPECT_EQ(manager.used_count(), 1);
    loader.release_scene_model(made);
    EXPECT_EQ(manager.used_count(), 0);
}

// The bodies reached from one through the model's enabled constraints,
// also along a chain listed backwards; never the body itself.
TEST_F(SceneModelInstanceTest, ConstrainedBodiesFollowEnabledLinksInAnyOrder) {
    PhysicsWorld world{PhysicsWorldSettings{}};
    ConstraintManager manager{world, nullptr};
    write_definition("chain.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/><object name="hull"/><object name="turret"/><object name="wheel_r"/><object name="wheel_l"/>
<body name="hull_body"><shape name="hull" collision_type="box"/></body>
<body name="turret_body"><shape name="turret" collision_type="box"/></body>
<body name="wheel_body"><shape name="wheel_r" collision_type="box"/></body>
<body name="spare_body"><shape name="wheel_l" collision_type="box"/></body>
<constraints>
  <hinge name="axle" body_a="wheel_body" body_b="turret_body" pivot="vector:0 0 0" axis="vector:0 0 1"/>
  <hinge name="mount" body_a="hull_body" body_b="turret_body" pivot="vector:0 0 0" axis="vector:0 0 1"/>
  <hinge name="loop" body_a="wheel_body" body_b="hull_body" pivot="vector:0 0 0" axis="vector:0 0 1"/>
  <hinge name="spare" body_a="spare_body" body_b="hull_body" pivot="vector:0 0 0" axis="vector:0 0 1" enable="false"/>
</constraints>
)");
    SceneModel* made =
        loader.create_scene_model("chain.xml", {}, GQuat{}, idstring("tank"), idstring("tank"));
    ASSERT_NE(made, nullptr);
    for (const auto& body : made->bodies()) body->set_in_world(true, false);
    Body* hull = made->body(idstring("hull_body"));
    const auto reached = [&] {
        std::vector<Body*> out;
        VectorCollector<Body*> collector(out);
        made->collect_constrained_bodies(*hull, collector);
        std::vector<std::string> names;
        for (Body* body : out) names.push_back(body->name().text());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(reached(), (std::vector<std::string>{"turret_body", "wheel_body"}));
    made->disable_constraint(idstring("loop"));
    made->disable_constraint(idstring("axle"));
    EXPECT_EQ(reached(), (std::vector<std::string>{"turret_body"}));
    made->enable_constraint(idstring("spare"));
    made->enable_constraint(idstring("axle"));
    EXPECT_EQ(reached(), (std::vector<std::string>{"spare_body", "turret_body", "wheel_body"}));
    loader.release_scene_model(made);
}

// A parked body is re-placed where its object went while the model rested,
// and comes back there; one in the world is re-placed too.
TEST_F(SceneModelInstanceTest, AParkedBodyIsReplacedWhereItsObjectWent) {
    PhysicsWorld world{PhysicsWorldSettings{}};
    auto model = build({0, 0, 100});
    Body* body = model->body(idstring("hull_body"));
    body->set_in_world(true, false);
    model->set_active(false);
    Object3D* hull = model->object_by_name(idstring("hull"));
    hull->set_local_position({40, 0, 100});
    hull->update_world_transform();
    model->mark_bodies_dirty();
    model->replace_bodies();
    EXPECT_FALSE(body->in_world());
    EXPECT_NEAR((body->position() - hull->world_position()).length(), 0.0f, 1e-3f);
    model->set_active(true);
    EXPECT_TRUE(body->in_world());
    EXPECT_NEAR((body->position() - hull->world_position()).length(), 0.0f, 1e-3f);

    // A keyframed body at rest in the world follows even a short move.
    body->set_keyframed();
    hull->set_local_position({40, 0.01f, 100});
    model->mark_bodies_dirty();
    model->update_before_physics();
    EXPECT_TRUE(body->in_world());
    EXPECT_NEAR(body->position().y, hull->world_position().y, 1e-4f);
}

// A resting model's phantoms leave the world with its bodies, so that a
// sleeping unit's zones find nothing; with keyframed bodies kept in the
// world they stay too.
TEST_F(SceneModelInstanceTest, DeactivationParksThePhantomsWithTheBodies) {
    PhysicsWorld world{PhysicsWorldSettings{}};
    write_definition("zone.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/><object name="hull"/>
<phantom name="zone"><shape name="hull" collision_type="box"/></phantom>
)");
    SceneModel* made = loader.create_scene_model("zone.xml", {}, GQuat{}, idstring("tank"), idstring("tank"));
    ASSERT_NE(made, nullptr);
    Phantom* zone = made->phantom(idstring("zone"));
    ASSERT_NE(zone, nullptr);
    zone->set_in_world(true, false);

    made->set_active(false);
    EXPECT_FALSE(zone->in_world());
    made->set_active(true);
    EXPECT_TRUE(zone->in_world());

    made->park_keyframed_bodies = false;
    made->set_active(false);
    EXPECT_TRUE(zone->in_world());
    made->set_active(true);
    loader.release_scene_model(made);
}

// Deactivation parks what its two switches say; with parking off, bodies
// stay in the world and reactivation puts each where its object went.
TEST_F(SceneModelInstanceTest, DeactivationParksTheBodiesItsSwitchesName) {
    PhysicsWorld world{PhysicsWorldSettings{}};
    struct Case {
        bool park_bodies;
        bool park_keyframed;
        bool keyframed;
        bool stays;
    };
    for (const Case c :
         {Case{true, true, false, false}, Case{true, true, true, false}, Case{true, false, true, true},
          Case{true, false, false, false}, Case{false, true, false, true}, Case{false, true, true, true}}) {
        auto model = build({0, 0, 100});
        Body* body = model->body(idstring("hull_body"));
        ASSERT_NE(body, nullptr);
        if (c.keyframed) body->set_keyframed();
        body->set_in_world(true, false);
        model->park_bodies = c.park_bodies;
        model->park_keyframed_bodies = c.park_keyframed;
        const std::string label =
            std::to_string(c.park_bodies) + std::to_string(c.park_keyframed) + std::to_string(c.keyframed);
        model->set_active(false);
        EXPECT_EQ(body->in_world(), c.stays) << label;
        EXPECT_EQ(model->parked_bodies().size(), c.stays ? 0u : 1u) << label;
        model->set_active(true);
        EXPECT_TRUE(body->in_world()) << label;
        EXPECT_TRUE(model->parked_bodies().empty()) << label;
    }

    // Left in the world while inactive, a keyframed body at rest does not
    // follow its object; switching on places it there.
    auto model = build({0, 0, 100});
    Body* body = model->body(idstring("hull_body"));
    body->set_keyframed();
    body->set_in_world(true, false);
    model->park_bodies = false;
    model->set_active(false);
    Object3D* hull = model->object_by_name(idstring("hull"));
    hull->set_local_position({5, 6, 7});
    hull->update_world_transform();
    model->set_active(true);
    EXPECT_NEAR((body->position() - hull->world_position()).length(), 0.0f, 1e-4f);
}

// One update list per level of detail, from the objects' update bounds;
// a level asked for during a frame is taken, clamped, before the next pass.
TEST_F(SceneModelInstanceTest, EachLevelOfDetailUpdatesTheObjectsOfItsBounds) {
    write_definition("levels.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/><object name="hull"/>
<object name="turret" max_update_lod="0"/>
<object name="wheel_r" min_update_lod="2"/>
<body name="hull_body"><shape name="hull" collision_type="box"/></body>
)");
    SceneModel* made =
        loader.create_scene_model("levels.xml", {}, GQuat{}, idstring("tank"), idstring("tank"));
    ASSERT_NE(made, nullptr);
    const auto updated = [made](const char* name) {
        const Object3D* object = made->object_by_name(idstring(name));
        const auto& list = made->animated_objects();
        return std::find(list.begin(), list.end(), object) != list.end();
    };
    const auto has_marker = [made] {
        const auto& list = made->animated_objects();
        return std::find(list.begin(), list.end(), &HavokDummyAnimatable::instance()) != list.end();
    };
    ASSERT_EQ(made->level_count(), 3u);
    EXPECT_EQ(made->current_level(), 0);
    EXPECT_TRUE(updated("turret") && updated("hull") && !updated("wheel_r") && has_marker());
    EXPECT_FALSE(made->in_current_level(idstring("wheel_r")));

    made->request_level(9);
    made->request_level(7);
    made->update_before_physics();
    made->update_after_physics();
    EXPECT_EQ(made->current_level(), 2);
    EXPECT_TRUE(!updated("turret") && updated("hull") && updated("wheel_r") && has_marker());
    EXPECT_TRUE(made->update_flag());
    EXPECT_TRUE(made->in_current_level(idstring("wheel_r")));
    EXPECT_TRUE(made->in_current_level(idstring("no record")));

    // Nobody asked this frame: the level stays.
    made->update_before_physics();
    made->update_after_physics();
    EXPECT_EQ(made->current_level(), 2);
    made->select_level(-4);
    EXPECT_EQ(made->current_level(), 0);
    made->select_level(1);
    EXPECT_TRUE(!updated("turret") && updated("hull") && !updated("wheel_r") && has_marker());
    loader.release_scene_model(made);
}

// The model's occluders count while it is active, and no longer once it ends.
TEST_F(SceneModelInstanceTest, OccludersAreFiledWhileTheModelIsActive) {
    struct OccludingScene : ::SceneManager {
        OccludingScene() : ::SceneManager("") {}
        OccluderManager* occluder_manager() const override { return &occluders; }
        mutable OccluderManager occluders;
    } occluding;
    loader.set_scene(&occluding);
    write_definition("walls.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/><object name="hull"/><object name="turret"/>
<occluder name="hull"/><occluder name="turret"/>
)");
    SceneModel* made =
        loader.create_scene_model("walls.xml", {}, GQuat{}, idstring("tank"), idstring("tank"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(occluding.occluders.occluder_count(), 2u);
    made->set_active(false);
    EXPECT_EQ(occluding.occluders.occluder_count(), 0u);
    made->set_active(true);
    EXPECT_EQ(occluding.occluders.occluder_count(), 2u);
    loader.release_scene_model(made);
    EXPECT_EQ(occluding.occluders.occluder_count(), 0u);
    loader.set_scene(&scene);
}

TEST_F(SceneModelInstanceTest, BuildingAndReleasingLeavesNothingBehind) {
    PhysicsWorld world{PhysicsWorldSettings{}};
    for (int i = 0; i < 100; ++i) {
        auto model = build({static_cast<float>(i), 0, 0});
        ASSERT_TRUE(model);
        model->bodies().front()->set_in_world(true, false);
    }
    EXPECT_EQ(loader.clone_manager().group_count(), 0u);
    EXPECT_EQ(scene.culling_manager().groups().size(), scene_groups);
    EXPECT_TRUE(scene.light_set().lights.empty());
    EXPECT_TRUE(world.kit_world()->bodies().empty());
    EXPECT_EQ(loader.definition_count(), 1u);
    // The last release of a definition that asks for it gave back the textures;
    // the definition and its model file stay cached until a purge.
    EXPECT_EQ(loader.definition("tank.xml")->reference_count, 0);
    loader.purge_all();
    EXPECT_EQ(loader.definition_count(), 0u);
    EXPECT_EQ(loader.model_file_total(), 0u);
}

// The textures go back to the device with the last model of a definition
// that asks for it, never earlier; a definition that does not ask keeps
// them, and its count of models only grows.
TEST_F(SceneModelInstanceTest, TheLastModelReleasedGivesBackTheTexturesOnlyWhenAsked) {
    // Each with materials of its own, so that each has its model file.
    for (const char* name : {"painted", "kept"}) {
        write(
            std::string("units/tank/") + name + "_paint.xml",
            "<materials><material name='paint'><texture channel='diffuse_texture' file='paint_d'/></material>"
            "</materials>");
        write_definition(std::string(name) + ".xml",
                         std::string(R"(<torvan file="units/tank/tank.mdl" orientation_object="root" )") +
                             "materials=\"units/tank/" + name +
                             "_paint.xml\" unreferenced_texture_release=\"" +
                             (std::string(name) == "painted" ? "true" : "false") +
                             "\"/>\n<object name=\"root\"/><object name=\"hull\"/>\n");
    }
    const auto make = [this](const char* name) {
        SceneModel* made = loader.create_scene_model(name, {}, GQuat{}, idstring("tank"), idstring("tank"));
        EXPECT_NE(made, nullptr) << name;
        return made;
    };
    const int before = device.texture_count();
    SceneModel* first = make("painted.xml");
    SceneModel* second = make("painted.xml");
    const int held = device.texture_count();
    ASSERT_GT(held, before);
    loader.release_scene_model(first);
    EXPECT_EQ(device.texture_count(), held);
    EXPECT_EQ(loader.definition("painted.xml")->reference_count, 1);
    loader.release_scene_model(second);
    EXPECT_EQ(device.texture_count(), before);
    EXPECT_EQ(loader.definition("painted.xml")->reference_count, 0);

    loader.release_scene_model(make("kept.xml"));
    loader.release_scene_model(make("kept.xml"));
    EXPECT_EQ(loader.definition("kept.xml")->reference_count, 2);
    EXPECT_GT(device.texture_count(), before);
}

// Two unit types over one model file: one hides the wheel, which hides the
// file's shared wheel; the other's wheels still start shown, and each
// build starts from its own type's word, not from the file's flag.
TEST_F(SceneModelInstanceTest, EachTypeShowsOrHidesItsObjectsWhateverTheSharedFileSays) {
    write_definition("hides.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/><object name="wheel_r" hidden="true"/>
)");
    write_definition("shows.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/><object name="wheel_r"/>
)");
    const auto wheel_shown = [this](const char* name) {
        SceneModel* made = loader.create_scene_model(name, {}, GQuat{}, idstring("tank"), idstring("tank"));
        auto* wheel = made != nullptr
                          ? kind_cast<RenderableObject3D>(made->object_by_name(idstring("wheel_r")))
                          : nullptr;
        const bool shown = wheel != nullptr && wheel->visibility();
        EXPECT_NE(wheel, nullptr) << name;
        loader.release_scene_model(made);
        return shown;
    };
    EXPECT_FALSE(wheel_shown("hides.xml"));
    EXPECT_TRUE(wheel_shown("shows.xml"));
    EXPECT_FALSE(wheel_shown("hides.xml"));
}

TEST_F(SceneModelInstanceTest, AFarDistanceThatIsNotANumberIsRefusedAndEveryVersionIsDrawn) {
    write_definition("lods.xml", R"(
<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="root"/>
<lod_object name="wheels">
  <object name="wheel_l" max_distance="nan"/>
  <object name="wheel_r" max_distance="30"/>
  <object name="turret"/>
</lod_object>
)");
    testing::internal::CaptureStderr();
    SceneModel* made = loader.create_scene_model("lods.xml", {}, GQuat{}, idstring("tank"), idstring("tank"));
    const std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(warnings.find("lods.xml(6): max_distance=\"nan\" is not a finite number; it is ignored"),
              std::string::npos)
        << warnings;
    const LodRenderable* lod = nullptr;
    for (Renderable* renderable : made->renderables()) {
        if (auto* found = dynamic_cast<LodRenderable*>(renderable)) lod = found;
    }
    ASSERT_NE(lod, nullptr);
    // wheel_l keeps "no limit"; wheel_r draws up to 30; the turret, also
    // without limit, is not added after wheel_l.
    ASSERT_EQ(lod->entries().size(), 2u);
    EXPECT_EQ(lod->entries()[0].renderable,
              dynamic_cast<Renderable*>(made->object_by_name(idstring("wheel_r"))));
    EXPECT_EQ(lod->entries()[0].far_distance, 30.0f);
    EXPECT_EQ(lod->entries()[1].renderable,
              dynamic_cast<Renderable*>(made->object_by_name(idstring("wheel_l"))));
    loader.release_scene_model(made);
}

TEST_F(SceneModelInstanceTest, AFileThatCannotBeLoadedBuildsNothing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(loader.create_scene_model("missing.xml", {}, GQuat{}, idstring("tank"), idstring("tank")), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(loader.clone_manager().group_count(), 0u);
    EXPECT_EQ(loader.definition_count(), 0u);
}

// A body's shapes take part in the model though no <object> names them:
// each instance's body carries its own clone, at its spawn place, and the
// model file's object, shared by every instance, never moves.
TEST_F(SceneModelTest, ABodysShapeIsAnObjectOfEveryInstance) {
    ModelFile file;
    file.node("root");
    file.model("crate")->set_local_position({0, 0, 5});
    write("units/crate.mdl", file.bytes());
    write_definition("crate.xml", R"(
<torvan file="units/crate.mdl" orientation_object="root"/>
<object name="root"/>
<body name="crate_body"><shape name="crate" collision_type="box"/></body>
)");
    PhysicsWorld world{PhysicsWorldSettings{}};
    testing::internal::CaptureStderr();
    SceneModel* first =
        loader.create_scene_model("crate.xml", {100, 0, 0}, GQuat{}, idstring("c"), idstring("c"));
    SceneModel* second =
        loader.create_scene_model("crate.xml", {200, 0, 0}, GQuat{}, idstring("c"), idstring("c"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(first && second);
    const SceneModelFile* shared = loader.model_file(loader.definition("crate.xml")->model_file_key());
    ASSERT_NE(shared, nullptr);
    const Object3D* original = shared->objects_by_name.at(idstring("crate"));
    for (SceneModel* model : {first, second}) {
        ASSERT_EQ(model->bodies().size(), 1u);
        Body& body = *model->bodies().front();
        EXPECT_EQ(body.owner(), model->object_by_name(idstring("crate")));
        EXPECT_NE(body.owner(), original);
        body.set_in_world(true, false);
    }
    EXPECT_NEAR(first->bodies().front()->position().x, 100.0f, 1e-3f);
    for (int frame = 0; frame < 10; ++frame) world.step(1.0f / 30.0f);
    EXPECT_EQ(original->world_position(), (Vector3{0, 0, 5}));
    loader.release_scene_model(first);
    loader.release_scene_model(second);
}

}  // namespace
}  // namespace kvr::test
