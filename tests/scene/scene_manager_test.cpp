#include "scene/scene_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/line_object_3d.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "scene/light.h"
#include "scene/object_database.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_test_support.h"
#include "script/member_conversion.h"
#include "script/script_error.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;
using wd3d::FrameEvent;

ScriptValue text(const char* s) { return ScriptValue::from_string(s); }

// An atom of the built-in template, tagged so that the frame log names it.
RenderAtom tagged_atom(const char* tag) {
    RenderAtom atom;
    atom.tag = script::idstring(tag);
    atom.primitive_count = 1;
    atom.render_template = RenderMethodLibrary::instance().find(script::idstring("GOURAUD"));
    return atom;
}

// What the environment held while something drew.
struct Seen {
    Camera* camera = nullptr;
    Light* shadow_light = nullptr;
    bool fog = false;
    float fog_start = 0.0f;
    Color ambient;
};

Seen seen_now() {
    const RenderingEnvironment& env = *RenderingEnvironment::instance();
    return {env.camera, env.shadow_light, env.fog_enabled, env.fog_start, env.ambient};
}

// A scene object that draws one tagged atom and notes the environment.
class Prop : public RenderableObject3D {
public:
    // In front of a default camera (at the origin, looking down -z).
    explicit Prop(const char* tag, Vector3 at = {0, 0, -100}) : atom(tagged_atom(tag)) {
        set_local_position(at);
        apply_animation();
    }
    void render(RenderDevice* device) override {
        seen = seen_now();
        if (throws) throw std::runtime_error("prop failed");
        device->render_atom(atom);
    }
    RenderAtom atom;
    Seen seen;
    bool throws = false;
};

class TestGui : public SceneGui {
public:
    void update() override { ++updates; }
    void render(RenderDevice* device) override { device->render_atom(atom); }
    void clear_workspaces() override { ++clears; }
    RenderAtom atom = tagged_atom("gui");
    int updates = 0;
    int clears = 0;
};

// A scene whose filing a test can do by hand (scene files do it otherwise).
class TestScene : public SceneManager {
public:
    using SceneManager::SceneManager;
    void file(Object3D* object) { objects_by_name_[object->name()] = object; }
    void set_default_camera(Camera* camera) { default_camera_ = camera; }
    ObjectDatabase& add_database() {
        loaded_lists_.push_back(std::make_unique<ObjectDatabase>());
        return *loaded_lists_.back();
    }
    void add_all_lights_set(LightSet* set) { all_lights_sets_.push_back(set); }
};

class SceneManagerTest : public ::testing::Test {
protected:
    // Scenes draw their objects through a viewport of the default kind.
    test::TestViewports viewports;
    SceneManagerTest() : system("test") {
        system.set_device(&device);
        device.set_immediate_mode(true);  // the log shows the order of the calls
        SceneHandlers& handlers = scene_handlers();
        handlers.create_gui = [this](SceneManager&) {
            auto gui = std::make_unique<TestGui>();
            guis.push_back(gui.get());
            return gui;
        };
        handlers.drawings_after_gui.push_back([this](RenderDevice* d) { d->render_atom(batches); });
        handlers.game_paused = [this] { return paused; };
    }

    // What a viewport does with the scenes it holds: makes its camera
    // current, draws them and puts the environment back.
    void draw_through_viewport(Camera* camera, const std::vector<Renderable*>& renderables) {
        const RenderingState saved = environment.save();
        environment.camera = camera;
        environment.viewport = &viewports.default_view;
        for (Renderable* renderable : renderables) renderable->render(&device);
        environment.restore(saved);
    }

    std::vector<std::string> logged() {
        std::vector<std::string> entries;
        for (const FrameEvent& event : device.frame_log().events) {
            switch (event.kind) {
                case FrameEvent::Kind::begin_scene:
                    entries.push_back("begin");
                    break;
                case FrameEvent::Kind::end_scene:
                    entries.push_back("end");
                    break;
                case FrameEvent::Kind::clear:
                    entries.push_back("clear");
                    break;
                case FrameEvent::Kind::draw:
                    entries.push_back(event.tag.text());
                    break;
            }
        }
        return entries;
    }

    std::array<LineObject3D*, 5> global_lines() const {
        std::array<LineObject3D*, 5> lines{};
        std::copy(std::begin(debug_lines), std::end(debug_lines), lines.begin());
        return lines;
    }

    test::KeptSceneHandlers kept_handlers;
    RenderingEnvironment environment;
    RenderSystem system;
    wd3d::D3DRenderDevice device;
    std::vector<TestGui*> guis;
    RenderAtom batches = tagged_atom("batches");
    bool paused = false;
};

TEST_F(SceneManagerTest, AFreshScene) {
    TestScene scene("\\data\\textures\\town\\");
    EXPECT_EQ(scene.base_folder(), "\\data\\textures\\town\\");
    EXPECT_FALSE(scene.fog_enable());
    EXPECT_EQ(scene.fog_start(), 100.0f);
    EXPECT_EQ(scene.fog_end(), 2000.0f);
    EXPECT_EQ(scene.fog_color(), 0x00404040u);
    EXPECT_EQ(scene.ambient_color(), 0u);
    EXPECT_TRUE(scene.visible);
    ASSERT_EQ(guis.size(), 1u);
    EXPECT_EQ(scene.gui(), guis[0]);
    ASSERT_NE(scene.default_group(), nullptr);
    EXPECT_TRUE(scene.default_group()->enabled());
    EXPECT_EQ(scene.culling_manager().groups().size(), 1u);
    EXPECT_EQ(scene.description(), "<SceneManager>");
    // A renderable of its own class on the object model's side too.
    EXPECT_EQ(scene.type_id(), SceneManager::class_id);
    EXPECT_TRUE(scene.is_kind_of(SceneManager::class_id));
    EXPECT_TRUE(scene.is_kind_of(Renderable::class_id));
    EXPECT_FALSE(scene.is_a(Renderable::class_id));
    EXPECT_EQ(scene.get_object(script::idstring("anything")), nullptr);

    // Without a registered GUI a scene has none.
    scene_handlers().create_gui = nullptr;
    const SceneManager bare("");
    EXPECT_EQ(bare.gui(), nullptr);
}

TEST_F(SceneManagerTest, AmbientIsClampedAndStoredAsBytes) {
    SceneManager scene("");
    scene.set_ambient({2.0f, -1.0f, 0.5f});
    EXPECT_EQ(scene.ambient_color(), 0xFFFF007Fu);
    const Vector3 ambient = scene.ambient();
    EXPECT_EQ(ambient.x, 1.0f);
    EXPECT_EQ(ambient.y, 0.0f);
    EXPECT_NEAR(ambient.z, 0.498f, 1e-3f);
}

TEST_F(SceneManagerTest, CreatedLightsAreFiledByKind) {
    SceneManager scene("");
    Light* cube = scene.create_light({text("ambient_cube")});
    Light* spot = scene.create_light({text("spot|specular"), text("sky")});
    Light* plain = scene.create_light({text("spot"), text("sky"), text("extra")});
    Light* none = scene.create_light({});
    EXPECT_EQ(cube->kind(), Light::ambient_cube);
    EXPECT_EQ(cube->far_range(), 1000.0f);
    EXPECT_EQ(spot->properties(), "spot|specular");
    EXPECT_EQ(spot->far_range(), 5000.0f);
    EXPECT_EQ(plain->properties(), "omni");  // three arguments apply nothing
    EXPECT_EQ(none->properties(), "omni");
    EXPECT_EQ(cube->derived_counter(), cube->change_counter());  // updated once
    EXPECT_EQ(scene.ambient_cube_light_set().lights, (std::vector<Light*>{cube}));
    EXPECT_EQ(scene.light_set().lights, (std::vector<Light*>{spot, plain, none}));
    EXPECT_EQ(scene.light_set().version, 3u);
    EXPECT_EQ(scene.ambient_cube_light_set().version, 1u);
    EXPECT_EQ(scene.animatables().size(), 4u);
    EXPECT_EQ(scene.created_objects().size(), 4u);

    // A removal moves the last light into the gap; every attempt counts.
    scene.remove_light(spot);
    EXPECT_EQ(scene.light_set().lights, (std::vector<Light*>{none, plain}));
    EXPECT_EQ(scene.light_set().version, 4u);
    scene.delete_light(spot);  // no longer in the set: still counted once more
    EXPECT_EQ(scene.light_set().version, 5u);
    EXPECT_EQ(scene.created_objects().size(), 3u);
    EXPECT_EQ(scene.animatables().size(), 3u);

    scene.set_global_shadow_caster(plain);
    scene.delete_light(plain);
    EXPECT_EQ(scene.global_shadow_caster(), nullptr);  // not left dangling
    EXPECT_EQ(scene.light_set().lights, (std::vector<Light*>{none}));

    scene.clear_objects();
    EXPECT_TRUE(scene.created_objects().empty());
    EXPECT_TRUE(scene.animatables().empty());
    EXPECT_TRUE(scene.light_set().lights.empty());
    EXPECT_TRUE(scene.ambient_cube_light_set().lights.empty());
    EXPECT_EQ(guis[0]->clears, 1);
}

TEST_F(SceneManagerTest, ALightWhoseKindChangedIsStillTakenOut) {
    SceneManager scene("");
    const ScriptValue lamp = scene.create_light({text("omni")})->make_value();
    Light* cube = scene.create_light({text("ambient_cube")});
    // Scripts turn the filed lights into the other kind, then delete them.
    lamp.get_member(script::idstring("properties"), true).assign(text("ambient_cube"));
    cube->set_kind(Light::spot);
    const std::uint32_t lights_version = scene.light_set().version;
    const std::uint32_t cubes_version = scene.ambient_cube_light_set().version;
    scene.delete_light(script::to_native<Light>(lamp));
    EXPECT_TRUE(scene.light_set().lights.empty());
    EXPECT_EQ(scene.light_set().version, lights_version + 1);              // the set it was in
    EXPECT_EQ(scene.ambient_cube_light_set().version, cubes_version + 1);  // the set of its kind
    scene.delete_light(cube);
    EXPECT_TRUE(scene.ambient_cube_light_set().lights.empty());
    EXPECT_TRUE(scene.created_objects().empty());
}

TEST_F(SceneManagerTest, OnlyWhatTheSceneMadeIsDeleted) {
    TestScene scene("");
    ObjectDatabase& database = scene.add_database();
    auto* loaded_light = new Light;
    auto* loaded_camera = new Camera;
    database.add(loaded_light);
    database.add(loaded_camera);
    scene.add_light(loaded_light);
    scene.set_default_camera(loaded_camera);
    const std::uint32_t version = scene.light_set().version;

    scene.delete_light(loaded_light);
    scene.delete_camera(loaded_camera);
    Camera stack_camera;
    scene.delete_camera(&stack_camera);
    scene.delete_camera(nullptr);
    EXPECT_EQ(scene.light_set().lights, (std::vector<Light*>{loaded_light}));
    EXPECT_EQ(scene.light_set().version, version);
    EXPECT_EQ(database.size(), 2u);
    EXPECT_EQ(scene.default_camera(), loaded_camera);

    Camera* made = scene.create_camera();
    EXPECT_EQ(made->view_matrix().m[2][2], -1.0f);  // updated once
    scene.set_default_camera(made);
    scene.delete_camera(made);
    EXPECT_EQ(scene.default_camera(), nullptr);
    EXPECT_TRUE(scene.created_objects().empty());
}

TEST_F(SceneManagerTest, FreezeKeepsTheOrderOfTheRest) {
    SceneManager scene("");
    Camera* a = scene.create_camera();
    Camera* b = scene.create_camera();
    Camera* c = scene.create_camera();
    a->set_local_position({5, 0, 0});
    scene.freeze(a);
    EXPECT_EQ(a->world_position(), Vector3(5, 0, 0));  // updated once more
    EXPECT_EQ(scene.animatables(), (std::vector<Animatable*>{b, c}));
    scene.freeze(c);
    EXPECT_EQ(scene.animatables(), (std::vector<Animatable*>{b}));
    Camera outside;
    outside.set_local_position({1, 1, 1});
    scene.freeze(&outside);  // not listed: only updated
    EXPECT_EQ(outside.world_position(), Vector3(1, 1, 1));
    EXPECT_EQ(scene.animatables().size(), 1u);
}

TEST_F(SceneManagerTest, UnloadEmptiesTheSceneAndForgetsItsCameras) {
    Underlay underlay("");
    underlay.unload();
    underlay.unload();  // empty twice: harmless
    EXPECT_EQ(underlay.description(), "<Underlay>");

    TestScene scene("");
    ObjectDatabase& database = scene.add_database();
    auto* camera = new Camera;
    auto* sun = new Light;
    auto* all = new LightSet;
    database.add(camera);
    database.add(sun);
    database.add(all);
    all->lights.push_back(sun);
    scene.add_all_lights_set(all);
    scene.add_lights(*all);
    Light* made = scene.create_light({text("ambient_cube")});
    scene.set_default_camera(camera);
    scene.set_global_shadow_caster(sun);
    scene.set_fog_enable(true);
    scene.set_fog_start(5.0f);
    scene.set_ambient({1, 1, 1});
    const std::uint32_t version = scene.light_set().version;
    ASSERT_EQ(scene.light_set().lights.size(), 1u);
    (void)made;

    scene.unload();
    EXPECT_EQ(scene.default_camera(), nullptr);
    EXPECT_EQ(scene.global_shadow_caster(), nullptr);
    EXPECT_TRUE(scene.light_set().lights.empty());
    EXPECT_TRUE(scene.ambient_cube_light_set().lights.empty());
    EXPECT_GT(scene.light_set().version, version);
    EXPECT_TRUE(scene.created_objects().empty());
    EXPECT_FALSE(scene.fog_enable());
    EXPECT_EQ(scene.fog_start(), 100.0f);
    EXPECT_EQ(scene.ambient_color(), 0u);
    EXPECT_EQ(scene.culling_manager().groups().size(), 1u);  // a fresh default group

    // The underlay's reference camera goes with what it unloads.
    Camera* reference = underlay.create_camera();
    underlay.set_reference_camera(reference);
    underlay.unload();
    EXPECT_EQ(underlay.reference_camera(), nullptr);
    Camera kept;
    underlay.set_reference_camera(&kept);
    underlay.unload();
    EXPECT_EQ(underlay.reference_camera(), nullptr);
}

// Scripts can hand one scene another scene's light or camera; whichever
// scene deletes or unloads it, no scene may keep pointing at it.
TEST_F(SceneManagerTest, WhatAnotherSceneDeletesIsForgottenEverywhere) {
    TestScene owner("");
    SceneManager viewer("");
    Underlay underlay("");

    Light* sun = owner.create_light({text("spot")});
    Camera* camera = owner.create_camera();
    viewer.set_global_shadow_caster(sun);
    underlay.set_global_shadow_caster(sun);
    underlay.set_reference_camera(camera);
    owner.delete_light(sun);
    owner.delete_camera(camera);
    EXPECT_EQ(viewer.global_shadow_caster(), nullptr);
    EXPECT_EQ(underlay.global_shadow_caster(), nullptr);
    EXPECT_EQ(underlay.reference_camera(), nullptr);

    // Objects of a scene file go when their scene unloads.
    ObjectDatabase& database = owner.add_database();
    auto* filed = new Light;
    auto* view = new Camera;
    database.add(filed);
    database.add(view);
    viewer.set_global_shadow_caster(filed);
    underlay.set_reference_camera(view);
    owner.unload();
    EXPECT_EQ(viewer.global_shadow_caster(), nullptr);
    EXPECT_EQ(underlay.reference_camera(), nullptr);

    // And what a scene made goes when it is destroyed.
    {
        SceneManager doomed("");
        viewer.set_global_shadow_caster(doomed.create_light({}));
        underlay.set_reference_camera(doomed.create_camera());
    }
    EXPECT_EQ(viewer.global_shadow_caster(), nullptr);
    EXPECT_EQ(underlay.reference_camera(), nullptr);
}

TEST_F(SceneManagerTest, EmptyingTheLightSetRaisesItsVersion) {
    SceneManager scene("");
    scene.create_light({text("omni")});
    const std::uint32_t version = scene.light_set().version;
    scene.release_scene_data();
    EXPECT_TRUE(scene.light_set().lights.empty());
    EXPECT_EQ(scene.light_set().version, version + 1);
}

TEST_F(SceneManagerTest, UpdateKeepsDebugLinesWhilePaused) {
    SceneManager scene("");
    Camera* camera = scene.create_camera();
    Light* light = scene.create_light({});
    const auto globals = global_lines();
    scene.debug_lines(0).add_line({}, {1, 0, 0}, 1);
    scene.debug_lines(1).add_line({}, {1, 0, 0}, 1);
    scene.debug_lines(3).add_line({}, {1, 0, 0}, 1);

    paused = true;
    camera->set_local_position({0, 0, 9});
    light->set_enable(false);
    scene.update();
    EXPECT_EQ(camera->world_position(), Vector3(0, 0, 9));
    EXPECT_EQ(light->brightness(), 0.0f);
    EXPECT_EQ(scene.debug_lines(0).vertex_count(), 2);  // kept, and refusing new lines
    EXPECT_EQ(scene.debug_lines(1).vertex_count(), 2);
    EXPECT_FALSE(scene.debug_lines(0).accepts_lines);
    EXPECT_EQ(scene.debug_lines(3).vertex_count(), 0);  // line five: emptied every update
    EXPECT_EQ(guis[0]->updates, 1);
    EXPECT_EQ(global_lines(), globals);

    paused = false;
    scene.update();
    EXPECT_EQ(scene.debug_lines(0).vertex_count(), 0);
    EXPECT_EQ(scene.debug_lines(1).vertex_count(), 0);
    EXPECT_TRUE(scene.debug_lines(1).accepts_lines);
    EXPECT_EQ(global_lines(), globals);
}

TEST_F(SceneManagerTest, ASceneDrawnThroughAViewportFollowsTheOrder) {
    // Members leave their groups before they go: the scene goes first.
    Prop near("near"), hidden("hidden"), far("far");
    TestScene scene("");
    hidden.visible = false;
    for (Prop* prop : {&near, &hidden, &far}) scene.default_group()->add_object(prop);
    Light* sun = scene.create_light({});
    scene.set_global_shadow_caster(sun);
    scene.set_ambient({1, 0, 0});
    scene.set_fog_enable(true);
    scene.set_fog_start(42.0f);
    // Lines of the scene's own four objects, and of two global ones that
    // the scene must not draw: line one (replaced) and line four (skipped).
    for (int i = 0; i < 4; ++i) scene.debug_lines(i).add_line({}, {1, 1, 1}, 1);
    system.debug_lines(0).add_line({}, {1, 1, 1}, 1);
    system.debug_lines(3).add_line({}, {1, 1, 1}, 1);
    const auto globals = global_lines();
    Camera viewer;
    environment.fog_start = 7.0f;
    const RenderingState before = environment.save();

    draw_through_viewport(&viewer, {&scene});
    EXPECT_EQ(logged(), (std::vector<std::string>{"begin", "near", "far", "gui", "debug_lines", "debug_lines",
                                                  "debug_lines", "debug_lines", "batches", "end"}));
    EXPECT_EQ(near.seen.camera, &viewer);
    EXPECT_EQ(near.seen.shadow_light, sun);
    EXPECT_TRUE(near.seen.fog);
    EXPECT_EQ(near.seen.fog_start, 42.0f);
    EXPECT_EQ(near.seen.ambient, (Color{1, 0, 0, 1}));
    EXPECT_TRUE(environment.save() == before);
    EXPECT_EQ(global_lines(), globals);

    // Without a camera from the viewport: the scene's default camera; with
    // fog off the environment's fog stays as the viewport left it.
    Camera fallback;
    scene.set_default_camera(&fallback);
    scene.set_fog_enable(false);
    device.present_frame();
    draw_through_viewport(nullptr, {&scene});
    EXPECT_EQ(near.seen.camera, &fallback);
    EXPECT_FALSE(near.seen.fog);
    EXPECT_EQ(near.seen.fog_start, 7.0f);

    // No camera at all: the culling manager draws nothing, the rest still is.
    scene.set_default_camera(nullptr);
    device.present_frame();
    draw_through_viewport(nullptr, {&scene});
    EXPECT_EQ(logged(), (std::vector<std::string>{"begin", "gui", "debug_lines", "debug_lines", "debug_lines",
                                                  "debug_lines", "batches", "end"}));

    // Drawings registered after the GUI come in the order they were added.
    RenderAtom overlay = tagged_atom("overlay");
    scene_handlers().drawings_after_gui.push_back([&overlay](RenderDevice* d) { d->render_atom(overlay); });
    device.present_frame();
    draw_through_viewport(nullptr, {&scene});
    EXPECT_EQ(logged(), (std::vector<std::string>{"begin", "gui", "debug_lines", "debug_lines", "debug_lines",
                                                  "debug_lines", "batches", "overlay", "end"}));
}

TEST_F(SceneManagerTest, AnInvisibleSceneDrawsNothingAndRestoresState) {
    Prop prop("prop");
    SceneManager scene("");
    scene.default_group()->add_object(&prop);
    scene.debug_lines(0).add_line({}, {1, 1, 1}, 1);
    scene.visible = false;
    Camera viewer;
    const auto globals = global_lines();
    const RenderingState before = environment.save();
    draw_through_viewport(&viewer, {&scene});
    EXPECT_TRUE(device.frame_log().events.empty());
    EXPECT_TRUE(environment.save() == before);
    EXPECT_EQ(global_lines(), globals);
}

TEST_F(SceneManagerTest, AnErrorOnTheWayRestoresTheEnvironmentAndLines) {
    Prop prop("prop");
    SceneManager scene("");
    scene.set_ambient({0, 1, 0});
    prop.throws = true;
    scene.default_group()->add_object(&prop);
    Camera viewer;
    viewer.apply_animation();
    environment.camera = &viewer;
    environment.viewport = &viewports.default_view;
    const auto globals = global_lines();
    const RenderingState before = environment.save();
    EXPECT_THROW(scene.render(&device), std::runtime_error);
    EXPECT_TRUE(environment.save() == before);
    EXPECT_EQ(global_lines(), globals);
}

TEST(SceneManager, DrawingNeedsTheEnvironmentAndADevice) {
    SceneManager scene("");
    EmptyRenderDevice device;
    try {
        scene.render(&device);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "[SceneManager] Drawing needs the rendering environment");
    }
    RenderingEnvironment environment;
    EXPECT_THROW(scene.render(nullptr), std::logic_error);
    scene.render(&device);
}

TEST_F(SceneManagerTest, AnUnderlayFollowsTheViewersTurnAndHeight) {
    // Right below where the reference camera will look from.
    Prop backdrop("backdrop", {100, 200, 0});
    Underlay underlay("");
    underlay.default_group()->add_object(&backdrop);
    Camera viewer;
    draw_through_viewport(&viewer, {&underlay});
    EXPECT_TRUE(device.frame_log().events.empty());  // no reference camera

    Camera* reference = underlay.create_camera();
    reference->set_local_position({100, 200, 0});
    reference->apply_animation();
    underlay.set_reference_camera(reference);
    const GQuat turn = GQuat::from_axis_angle({0, 0, 1}, 0.5f);
    viewer.set_local_rotation(turn);
    viewer.set_local_position({-40, 70, 25});
    viewer.apply_animation();
    draw_through_viewport(&viewer, {&underlay});
    EXPECT_EQ(backdrop.seen.camera, reference);
    EXPECT_EQ(environment.camera, nullptr);
    EXPECT_EQ(reference->world_position(), Vector3(100, 200, 25));  // sideways no, up yes
    EXPECT_FALSE(GQuat::differs(reference->world_rotation(), turn, 1e-4f));
    EXPECT_EQ(logged(), (std::vector<std::string>{"begin", "backdrop", "gui", "batches", "end"}));
}

TEST_F(SceneManagerTest, ScriptMembers) {
    SceneManager scene("");
    const ScriptValue s = scene.make_value();
    const auto call = [&s](const char* name, ArgumentList arguments = {}) {
        return s.get_member(script::idstring(name), true).call(arguments);
    };
    const ScriptValue cube = call("create_light", {text("ambient_cube")});
    const ScriptValue same = call("make_light", {text("ambient_cube")});
    EXPECT_EQ(cube.to_string(), "<Light>");
    EXPECT_EQ(scene.ambient_cube_light_set().lights.size(), 2u);
    EXPECT_EQ(script::to_native<Light>(same)->far_range(), 1000.0f);
    call("delete_light", {cube});
    EXPECT_EQ(scene.ambient_cube_light_set().lights.size(), 1u);
    const ScriptValue camera = call("make_camera");
    EXPECT_EQ(camera.to_string(), "<Camera>");
    call("freeze", {camera});
    call("delete_camera", {camera});
    EXPECT_EQ(scene.created_objects().size(), 1u);
    call("set_global_shadow_caster", {same});
    EXPECT_EQ(script::to_native<Light>(call("global_shadow_caster")), scene.global_shadow_caster());
    EXPECT_TRUE(call("get_object", {text("nobody")}).is_void());
    EXPECT_EQ(script::to_native<SceneManager>(call("scene")), &scene);
    s.get_member(script::idstring("ambient"), true).assign(ScriptValue::from_vector3({2, -1, 0.5f}));
    EXPECT_EQ(scene.ambient_color(), 0xFFFF007Fu);
    EXPECT_THROW(call("delete_light", {text("not a light")}), script::TSError);
    EXPECT_TRUE(s.get_member(script::idstring("set_reference_camera"), false).is_void());
    call("unload");
    EXPECT_TRUE(scene.created_objects().empty());

    Underlay underlay("");
    const ScriptValue u = underlay.make_value();
    Camera reference;
    ArgumentList arguments{reference.make_value()};
    u.get_member(script::idstring("set_reference_camera"), true).call(arguments);
    EXPECT_EQ(underlay.reference_camera(), &reference);
    EXPECT_EQ(script::to_native<SceneManager>(u), &underlay);  // scripts see a scene manager
}

}  // namespace
}  // namespace kvr
