// The screen bitmap the GUI gives the lighting library: the radiosity debug
// view drawn over the screen.
#include <gtest/gtest.h>

#include <vector>

#include "gui/framework/screen_bitmap.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/lighting/radiosity_generator.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

class ScreenBitmapTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    ScreenBitmapTest() : system("test") {
        system.set_device(&device);
        device.set_immediate_mode(true);
        files.data.write("screen_templates.xml", R"(<render_templates>
            <template name="Gouraud"><technique name="default"><method/></technique></template>
            <template name="Sprite"><technique name="default"><method/></technique></template>
        </render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("screen_templates.xml");
        environment.camera = &camera;
        camera.apply_animation();
    }
    ~ScreenBitmapTest() override {
        RenderMethodLibrary::instance().unload_render_templates("screen_templates.xml");
        system.set_device(nullptr);
    }

    // The draws of one debug-view rendering.
    std::vector<wd3d::FrameEvent> debug_draws(RadiosityGenerator& generator) {
        const std::size_t before = device.frame_log().draws().size();
        device.begin_scene();
        generator.render_debug_view(&device);
        device.end_scene();
        std::vector<wd3d::FrameEvent> draws;
        const auto logged = device.frame_log().draws();
        for (std::size_t i = before; i < logged.size(); ++i) draws.push_back(*logged[i]);
        return draws;
    }

    test::XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system;
    wd3d::D3DRenderDevice device;
    Camera camera;
};

// The shown texture is drawn over the screen while the view is active, and
// no more once it goes with its renderer's targets.
TEST_F(ScreenBitmapTest, TheRadiosityDebugViewDrawsOnTheGuisScreenBitmap) {
    RadiosityGenerator generator{&device, false};
    ASSERT_NE(generator.debug_bitmap(), nullptr) << "the GUI's registration fills the handler";
    auto& screen = static_cast<GuiScreenBitmap&>(*generator.debug_bitmap());
    generator.set_renderer(idstring("hemicube"));
    generator.set_render_resolution(4);
    generator.set_debug_view("renderer_target");
    ASSERT_NE(generator.debug_texture(), nullptr);
    EXPECT_EQ(screen.shown(), generator.debug_texture());
    EXPECT_TRUE(debug_draws(generator).empty()) << "inactive";

    generator.set_debug_view_active(true);
    const std::vector<wd3d::FrameEvent> draws = debug_draws(generator);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].render_template, system.find_render_template(idstring("Sprite")));
    EXPECT_EQ(screen.bitmap().shader_parameters().texture(0), generator.debug_texture());
    EXPECT_NE(screen.bitmap().workspace(), nullptr);

    generator.set_render_resolution(8);
    EXPECT_EQ(screen.shown(), nullptr);
    EXPECT_TRUE(debug_draws(generator).empty());
}

}  // namespace
}  // namespace kvr
