// A scene's model reading a shader-parameter animator, with the classes and
// handlers that the engine's start-up registers: the `object` element's
// `sp_animator` puts the animator among the model's sources, every group's
// parameter block answers its variables, and a level's unloading, which
// empties the table of animators, takes it out again.
#include <gtest/gtest.h>

#include "render/d3d9/d3d_render_device.h"
#include "render/model/model.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/custom_sp_animator.h"
#include "scene/model/scene_model_test_support.h"
#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

class SPAnimatorStartUp : public ::testing::Test, private test::StartedUp<StartUpLibrary::application> {
protected:
    SPAnimatorStartUp() { system.set_device(&device); }

    test::XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
};

TEST_F(SPAnimatorStartUp, AModelReadsTheAnimatorUntilTheLevelUnloads) {
    test::ModelFile file;
    file.model("panel");
    files.data.write("scenes/panel.torvan", file.bytes());
    files.data.write("scenes/panel.xml", R"(<scene><load_scene file="\scenes\panel.torvan">
  <sp_animator name="pulse">
    <variable name="glow" type="linear_float_controller"><key t="0" value="0.25"/><key t="2" value="1"/></variable>
  </sp_animator>
  <object name="panel" sp_animator="pulse"/>
</load_scene></scene>)");
    SceneManager scene("");
    scene.load("\\scenes\\panel.xml");
    auto* panel = kind_cast<Model>(scene.get_object(idstring("panel")));
    ASSERT_NE(panel, nullptr);
    const auto block = [&] { return panel->find_shader_parameters({}).at(0)->parameter_block(); };
    CustomSPAnimator& pulse = *sp_animators().at(idstring("pulse"));
    pulse.pause();
    pulse.set_time(1.0f);
    EXPECT_EQ(block()->value_kind(idstring("glow")), 0);
    EXPECT_FLOAT_EQ(block()->float_value(idstring("glow")), 0.625f);

    for (const auto& unloaded : scene_handlers().level_unloaded) unloaded();
    EXPECT_TRUE(sp_animators().empty());
    EXPECT_EQ(block()->value_kind(idstring("glow")), 8);
}

}  // namespace
}  // namespace kvr
