// Models in a scene: a scene file whose archive is a model file, loaded,
// lit, flagged by its XML and drawn by the scene's culling pass through the
// memory device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/scene_manager.h"
#include "xml/xml_file_support.h"

namespace kvr::test {
namespace {

using script::idstring;

class ModelScene : public ModelTest {
protected:
    XMLFiles files;
    RenderingEnvironment environment;
    TestViewports viewports;
};

TEST_F(ModelScene, LoadedFlaggedAndDrawn) {
    {
        system.set_device(nullptr);
        PanelFile panel;
        files.data.write("models/panel.torvan", save(panel.database));
        system.set_device(&device);
    }
    files.data.write("models/scene.xml", R"(<scene>
        <load_scene file="models\panel.torvan">
            <object name="panel" has_opacity="true" force_sort_depth="12.5"/>
        </load_scene>
    </scene>)");
    SceneManager scene("");
    scene.load("models/scene.xml");
    auto* model = kind_cast<Model>(scene.get_object(idstring("panel")));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->light_set(), &scene.light_set());
    EXPECT_TRUE(model->has_opacity());
    EXPECT_EQ(model->sort_depth(), 12.5f);
    // The image parser looks in the scene's texture folders; the texture went to the device.
    const Texture* wood = model->material_list()[0]->texture(Material::diffuse_texture);
    ASSERT_NE(wood, nullptr);
    EXPECT_NE(device.texture_record(wood), nullptr);

    // Seen by a camera ten units before it, looking down -z.
    Camera camera;
    camera.set_local_position({2.5f, 0.5f, 10.0f});
    camera.apply_animation();
    environment.camera = &camera;
    environment.viewport = &viewports.default_view;
    scene.render(&device);
    environment.camera = nullptr;
    environment.viewport = nullptr;
    std::vector<std::string> drawn;
    for (const wd3d::FrameEvent* event : device.frame_log().draws()) {
        drawn.push_back(event->tag.text());
        EXPECT_EQ(event->sort_depth, 12.5f);
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"panel:A", "panel:B", "panel:A"}));
}

}  // namespace
}  // namespace kvr::test
