// The directors of the game viewports: scripts reach them as "director",
// and the application's render runs their camera step before the view is
// drawn.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "application/game_viewports.h"
#include "game/cameras/camera_database.h"
#include "game/cameras/camera_shake.h"
#include "game/cameras/camera_test_support.h"
#include "game/cameras/director.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/scene_manager.h"
#include "script/value_test_support.h"
#include "scripted_application.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;
using script::test::call;
using script::test::str;

// A scene that notes where the camera it is drawn with stands.
class CameraProbe final : public SceneManager {
public:
    CameraProbe() : SceneManager("\\data\\textures\\probe\\") {}
    void render(RenderDevice*) override {
        const Camera* camera = RenderingEnvironment::instance()->camera;
        seen.push_back(camera != nullptr ? camera->world_position() : Vector3(-1, -1, -1));
    }
    std::vector<Vector3> seen;
};

// The process's camera database with one "test" camera, and the shake
// library with one shake; both emptied afterwards.
struct ViewportDirectorsTest : ::testing::Test {
    ViewportDirectorsTest() {
        XMLParser cameras;
        EXPECT_TRUE(cameras.parse_memory(
            "<cameras><camera name='front' type='test' position='0 -100 0' target='0 0 0'/></cameras>"));
        static_cast<CameraDatabase*>(camera_database())->load(cameras.root);
        XMLParser shakes;
        EXPECT_TRUE(shakes.parse_memory("<shakes><shake name='lift' cz='10'/></shakes>"));
        CameraShakeLibrary::instance().load(shakes.root);

        auto scene = std::make_unique<CameraProbe>();
        probe = scene.get();
        SceneEntry& entry = s.app.scenes().table()[idstring("stage")];
        entry.scene = scene.get();
        entry.owned_scene = std::move(scene);
    }
    ~ViewportDirectorsTest() override {
        static_cast<CameraDatabase*>(camera_database())->clear();
        XMLParser empty;
        CameraShakeLibrary::instance().load(empty.root);
    }

    test::TestCameraKind kind;
    test::ScriptedApplication s;
    CameraProbe* probe = nullptr;
};

TEST_F(ViewportDirectorsTest, EachGameViewportOwnsADirector) {
    // The viewports live while the script holds them, and their directors
    // with them.
    EXPECT_EQ(s.run("object x := Application.create_world_viewport(0, 0, 1, 1);\n"
                    "object y := Application.create_faroptic_viewport(0, 0, 1, 1);\n"
                    "object z := Application.create_scene_viewport(0, 0, 1, 1);\n"
                    "object a := x.director();\n"
                    "object b := y.director();\n"
                    "object c := z.director();\n"
                    "return \"\" + a + b + c + a.camera() + a.make_camera(void, \"nowhere\") "
                    "+ a.shaker().play(\"none\");"),
              "<Director><Director><Director>-1");
    auto* world = static_cast<WorldViewPort*>(s.app.create_world_viewport(0, 0, 1, 1));
    EXPECT_NE(world->director(), nullptr);
    EXPECT_NE(world->director(), static_cast<SceneViewPort*>(s.app.create_scene_viewport(0, 0, 1, 1))->director());
}

TEST_F(ViewportDirectorsTest, AViewportIsDrawnThroughItsDirectorsCamera) {
    // What a level script does: a camera, a controller for it made current,
    // a shake while one frame is drawn.
    Camera camera;
    ApplicationViewPort* const view = s.app.create_world_viewport(0, 0, 1, 1);
    const ScriptValue view_value = view->make_value();
    view->set_camera(&camera);
    const ScriptValue director = call(view_value, "director");
    const ScriptValue front = call(director, "make_camera", {camera.make_value(), str("front")});
    call(director, "set_camera", {front});
    const ScriptValue stage = str("stage");
    s.app.render({stage, view_value});
    const ScriptValue id = call(call(director, "shaker"), "play", {str("lift")});
    s.app.render({stage, view_value});
    call(call(director, "shaker"), "stop_immediately", {id});
    s.app.render({stage, view_value});
    ASSERT_EQ(probe->seen.size(), 3u);
    EXPECT_EQ(probe->seen[0], Vector3(0, -100, 0));
    EXPECT_EQ(probe->seen[1], Vector3(0, -100, 10));
    EXPECT_EQ(probe->seen[2], Vector3(0, -100, 0));
    EXPECT_EQ(call(call(director, "camera"), "type").to_string(), "test");
}

}  // namespace
}  // namespace kvr
