// Script viewports and textures, and the application's member "render".
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/game_viewports.h"
#include "application/script_textures.h"
#include "game/world/world_query.h"
#include "render/render_device.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "render/viewport.h"
#include "scene/camera.h"
#include "scene/scene_manager.h"
#include "script/language/script_rte.h"
#include "script/script_error.h"
#include "scripted_application.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;
using Rect = std::array<float, 4>;

// A device that reports no current viewport (as the empty and nil devices
// do) and records what the application asks of it.
class RecordingDevice final : public EmptyRenderDevice {
public:
    void set_viewport(float left, float top, float width, float height) override {
        rects.push_back({left, top, width, height});
    }
    void clear(std::uint32_t flags) override { clears.push_back(flags); }
    void set_wireframe(bool on) override { wireframe_on = on; }

    std::vector<Rect> rects;
    std::vector<std::uint32_t> clears;
    bool wireframe_on = false;
};

// A scene that notes what it is drawn with.
class ProbeScene final : public SceneManager {
public:
    ProbeScene() : SceneManager("\\data\\textures\\probe\\") {}

    void render(RenderDevice* device) override {
        ++drawn;
        const RenderingEnvironment& environment = *RenderingEnvironment::instance();
        target = environment.render_target;
        viewport = environment.viewport;
        if (const auto* recorder = dynamic_cast<RecordingDevice*>(device)) rect = recorder->rects.back();
        if (fail) throw std::runtime_error("scene failed");
        if (inside) inside();
    }

    int drawn = 0;
    // Run while the scene draws, as a GUI unit's spawn runs its unit's scripts.
    std::function<void()> inside;
    bool fail = false;
    SimpleRenderTarget* target = nullptr;
    ViewPort* viewport = nullptr;
    Rect rect{};
};

class ApplicationRenderTest : public ::testing::Test {
protected:
    // Replaces the memory device with the recorder.
    RecordingDevice& record() {
        auto device = std::make_unique<RecordingDevice>();
        RecordingDevice& recorder = *device;
        s.app.graphics().use_device(std::move(device));
        return recorder;
    }

    // A scene of the configuration, drawn by a probe.
    ProbeScene& add_scene(const char* name, std::int32_t pre_clear, std::int32_t post_clear) {
        auto scene = std::make_unique<ProbeScene>();
        ProbeScene& probe = *scene;
        SceneEntry& entry = s.app.scenes().table()[idstring(name)];
        entry.scene = scene.get();
        entry.owned_scene = std::move(scene);
        entry.pre_clear = pre_clear;
        entry.post_clear = post_clear;
        entry.wireframe = true;
        return probe;
    }

    std::string error_of(const std::string& body) { return s.error_of(body); }

    test::ScriptedApplication s;
};

TEST_F(ApplicationRenderTest, ViewportsLiveAsLongAsScriptsHoldThemAndKeepTheirOrder) {
    ScriptValue world = ScriptValue::from_object(s.app.create_world_viewport(0, 0, 1, 1));
    ScriptValue scene = ScriptValue::from_object(s.app.create_scene_viewport(0, 0.5f, 1, 0.5f));
    ScriptValue far = ScriptValue::from_object(s.app.create_faroptic_viewport(0.5f, 0, 0.5f, 0.5f));
    ASSERT_EQ(s.app.viewports.size(), 3u);
    EXPECT_TRUE(s.app.viewports[0]->is_kind_of(WorldViewPort::class_id));
    EXPECT_TRUE(s.app.viewports[1]->is_kind_of(SceneViewPort::class_id));
    EXPECT_TRUE(s.app.viewports[2]->is_kind_of(FaropticViewPort::class_id));
    EXPECT_EQ(s.app.viewports[1]->y, 0.5f);
    ApplicationViewPort* const first = s.app.viewports[0];
    ApplicationViewPort* const last = s.app.viewports[2];

    scene = ScriptValue();
    EXPECT_EQ(s.app.viewports, (std::vector<ApplicationViewPort*>{first, last}));

    // A viewport the script does not keep goes at once.
    EXPECT_EQ(s.run("Application.create_scene_viewport(0, 0, 1, 1); return 1;"), "1");
    EXPECT_EQ(s.app.viewports.size(), 2u);
    EXPECT_EQ(s.run("return Application.create_world_viewport(0, 0, 1, 1).get_width_multiplier();"), "1");
    EXPECT_EQ(s.app.viewports.size(), 2u);

    // One that is not the application's is left to its owner.
    auto own = std::make_unique<SceneViewPort>(0, 0, 1, 1);
    s.app.remove_viewport(own.get());
    EXPECT_EQ(s.app.viewports.size(), 2u);
    (void)world;
    (void)far;
}

TEST_F(ApplicationRenderTest, TexturesByKindAndTheirRemoval) {
    std::vector<ScriptValue> held;
    for (const char* kind : {"render_target", "texture", "render_target"}) {
        ArgumentList list{ScriptValue::from_string(kind), ScriptValue::from_number(256.7f),
                          ScriptValue::from_number(128)};
        held.push_back(ScriptValue::from_object(s.app.create_texture(list)));
    }
    ASSERT_EQ(s.app.created_textures.size(), 3u);
    ScriptableTextureBase* const second = s.app.created_textures[1];
    ScriptableTextureBase* const third = s.app.created_textures[2];
    ASSERT_NE(third->render_target(), nullptr);
    EXPECT_EQ(third->render_target()->format(), (TextureFormat{format_a8r8g8b8, 256, 128}));
    EXPECT_EQ(second->render_target(), nullptr);
    EXPECT_EQ(second->texture().format().width, 256);

    // The last takes the place of the one that goes.
    held[0] = ScriptValue();
    EXPECT_EQ(s.app.created_textures, (std::vector<ScriptableTextureBase*>{third, second}));

    EXPECT_EQ(s.run("return Application.create_texture(\"cube\", 4, 4);"), "");
    EXPECT_NE(error_of("Application.create_texture();")
                  .find("Application.create_texture takes 3 arguments, 0 given"),
              std::string::npos);
    EXPECT_EQ(s.app.created_textures.size(), 2u);
    EXPECT_NE(error_of("Application.create_texture(\"render_target\", 16);")
                  .find("Application.create_texture takes 3 arguments, 2 given"),
              std::string::npos);
    for (const char* call : {"Application.create_texture(\"texture\", 0, 4);",
                             "Application.create_texture(\"texture\", 4, 8193);"}) {
        EXPECT_EQ(error_of(call).rfind("[ScriptableTexture] <string>(", 0), 0u) << call;
    }
    EXPECT_EQ(s.app.created_textures.size(), 2u);
}

TEST_F(ApplicationRenderTest, RenderDrawsTheSceneThroughTheViewportAndPutsEverythingBack) {
    RecordingDevice& device = record();
    ProbeScene& stage = add_scene("stage", clear_depth, clear_stencil);
    ScriptValue viewport = ScriptValue::from_object(s.app.create_scene_viewport(0, 0.5f, 1, 0.5f));
    ArgumentList target_list{ScriptValue::from_string("render_target"), ScriptValue::from_number(64),
                             ScriptValue::from_number(64)};
    ScriptValue texture = ScriptValue::from_object(s.app.create_texture(target_list));
    const RenderingState before = s.app.graphics().environment()->save();

    s.app.render({ScriptValue::from_string("stage")});
    EXPECT_TRUE(device.rects.empty() && device.clears.empty()) << "fewer than two arguments do nothing";

    s.app.render({ScriptValue::from_string("stage"), viewport, texture});
    EXPECT_EQ(stage.drawn, 1);
    EXPECT_EQ(stage.rect, (Rect{0, 0.5f, 1, 0.5f})) << "a device without a viewport counts as the whole target";
    EXPECT_EQ(stage.viewport, s.app.viewports[0]);
    EXPECT_EQ(stage.target, s.app.created_textures[0]->render_target());
    EXPECT_EQ(device.clears, (std::vector<std::uint32_t>{clear_depth, clear_stencil}));
    EXPECT_TRUE(device.wireframe_on);
    EXPECT_EQ(device.rects.back(), (Rect{0, 0, 1, 1}));
    EXPECT_TRUE(s.app.graphics().environment()->save() == before);

    // A scene that fails still leaves the device and environment as they were.
    stage.fail = true;
    device.rects.clear();
    EXPECT_THROW(s.app.render({ScriptValue::from_string("stage"), viewport}), std::runtime_error);
    EXPECT_EQ(device.rects.back(), (Rect{0, 0, 1, 1}));
    EXPECT_TRUE(s.app.graphics().environment()->save() == before);

    // A scene the configuration does not have draws nothing.
    device.clears.clear();
    s.app.render({ScriptValue::from_string("nowhere"), viewport, ScriptValue()});
    EXPECT_EQ(stage.drawn, 2);
    EXPECT_TRUE(device.clears.empty());
}

TEST_F(ApplicationRenderTest, RenderRefusesWhatIsNoViewportOrTexture) {
    RecordingDevice& device = record();
    ProbeScene& stage = add_scene("stage", 0, 0);
    EXPECT_EQ(error_of("Application.render(\"stage\", 0);"),
              "<string>(5): Value is not of type <ApplicationViewPort> it is of type <number> (in Application.render)");
    EXPECT_EQ(error_of("Application.render(\"stage\", Application.create_scene_viewport(0, 0, 1, 1), 1);"),
              "<string>(5): Value is not of type <TextureWrapper> it is of type <number> (in Application.render)");
    EXPECT_EQ(error_of("Application.render(\"stage\", void);").rfind("[Application] <string>(", 0), 0u);
    EXPECT_EQ(stage.drawn, 0);
    EXPECT_TRUE(device.rects.empty());
}

// A script that runs while a scene draws may draw viewports: one inside its
// own drawing, directly or through another, is refused as a script error
// at the script's line, and so is one past eight viewports drawing inside
// one another; the drawings around it finish and put everything back.
TEST_F(ApplicationRenderTest, AViewportInsideItsOwnDrawingOrNestedTooDeepIsRefused) {
    RecordingDevice& device = record();
    ProbeScene& stage = add_scene("stage", 0, 0);
    script::ScriptRTE& runtime = *s.app.scripts().runtime();
    script::ScriptRTE::LoadedScript* script = runtime.load_script_text(
        "import Application;\n"
        "again(viewport) { Application.render(\"stage\", viewport); }\n"
        "deeper() { Application.render(\"stage\", Application.create_scene_viewport(0, 0, 1, 1)); }\n");
    const ScriptValue first = ScriptValue::from_object(s.app.create_world_viewport(0, 0, 1, 1));
    const ScriptValue second = ScriptValue::from_object(s.app.create_scene_viewport(0, 0, 1, 1));
    const RenderingState before = s.app.graphics().environment()->save();
    std::vector<std::string> errors;
    const auto run = [&](const char* function, const ArgumentList& arguments) {
        try {
            script->call_with(idstring(function), arguments);
        } catch (const std::exception& error) {
            errors.push_back(error.what());
        }
    };

    // Itself, and through the other: the second drawing of the first is refused.
    for (const bool through_other : {false, true}) {
        errors.clear();
        stage.drawn = 0;
        stage.inside = [&] { run("again", {through_other && stage.drawn == 1 ? second : first}); };
        s.app.render({ScriptValue::from_string("stage"), first});
        EXPECT_EQ(stage.drawn, through_other ? 2 : 1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0],
                  "[Application] <string>(2): render(\"stage\", <WorldViewPort>): that viewport is drawing "
                  "already, "
                  "and a viewport is not drawn inside its own drawing; nothing is drawn");
    }

    // New viewports each inside the last: eight draw, the ninth is refused.
    errors.clear();
    stage.drawn = 0;
    stage.inside = [&] { run("deeper", {}); };
    s.app.render({ScriptValue::from_string("stage"), first});
    EXPECT_EQ(stage.drawn, ViewPort::max_drawing_depth);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("[Application] <string>(3): render(\"stage\", <SceneViewPort>): 8 viewports are "
                             "drawing inside one another already"),
              std::string::npos)
        << errors[0];

    // Everything is back, and the viewports draw again.
    EXPECT_EQ(s.app.viewports.size(), 2u);
    EXPECT_EQ(ViewPort::drawing_depth(), 0);
    EXPECT_TRUE(s.app.graphics().environment()->save() == before);
    EXPECT_EQ(device.rects.back(), (Rect{0, 0, 1, 1}));
    stage.inside = nullptr;
    stage.drawn = 0;
    s.app.render({ScriptValue::from_string("stage"), second});
    EXPECT_EQ(stage.drawn, 1);
    runtime.release_script(script);
}

TEST_F(ApplicationRenderTest, TheWorldsMainViewKeepsItsCamera) {
    add_scene("World", 0, 0);
    Camera camera;
    camera.set_local_position({1, 2, 3});
    camera.update_world_transform();
    camera.set_fov(90);
    auto* main_view = s.app.create_world_viewport(0, 0, 1, 1);
    auto* far_view = s.app.create_faroptic_viewport(0, 0, 1, 1);
    ScriptValue main_value = ScriptValue::from_object(main_view);
    ScriptValue far_value = ScriptValue::from_object(far_view);
    far_view->set_camera(&camera);

    s.app.render({ScriptValue::from_string("World"), far_value});
    EXPECT_EQ(s.app.scenes().fov_ratio(), 1.0f);
    EXPECT_EQ(s.app.scenes().last_camera_position().x, 0.0f);
    EXPECT_EQ(s.app.graphics().d3d_device()->world_viewports, 0);

    main_view->set_camera(&camera);
    s.app.render({ScriptValue::from_string("World"), main_value});
    EXPECT_EQ(s.app.scenes().last_camera_position().z, 3.0f);
    EXPECT_NEAR(s.app.scenes().fov_ratio(), 1.0f / std::tan(Application::reference_fov), 1e-5f);
    // The world's in-view tests see the same camera.
    EXPECT_EQ(last_world_view().position.z, 3.0f);
    EXPECT_NEAR(last_world_view().distance_factor, s.app.scenes().fov_ratio(), 1e-5f);
    EXPECT_EQ(s.app.graphics().d3d_device()->world_viewports, 1);
    s.app.render({ScriptValue::from_string("elsewhere"), main_value});
    EXPECT_EQ(s.app.graphics().d3d_device()->world_viewports, 2)
        << "counted even for a scene that is not there";
}

TEST(ApplicationScriptViews, TheApplicationDeletesWhatScriptsStillHold) {
    auto application = std::make_unique<Application>();
    const ScriptValue viewport = ScriptValue::from_object(application->create_world_viewport(0, 0, 1, 1));
    const ScriptValue texture = ScriptValue::from_object(application->create_texture(
        {ScriptValue::from_string("texture"), ScriptValue::from_number(8), ScriptValue::from_number(8)}));
    application.reset();
    EXPECT_EQ(viewport.type_name(), "<destroyed c++class>");
    EXPECT_EQ(texture.type_name(), "<destroyed c++class>");
    EXPECT_EQ(ApplicationViewPort::release_handler, nullptr);
}

}  // namespace
}  // namespace kvr
