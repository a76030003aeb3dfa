#include "render/rendering_environment.h"

#include <gtest/gtest.h>

#include "render/render_method_library.h"
#include "render/texture.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

TEST(RenderingEnvironment, OneGlobalRecord) {
    EXPECT_EQ(RenderingEnvironment::instance(), nullptr);
    {
        RenderingEnvironment first;
        EXPECT_EQ(RenderingEnvironment::instance(), &first);
        {
            RenderingEnvironment second;
            EXPECT_EQ(RenderingEnvironment::instance(), &second);
        }
        EXPECT_EQ(RenderingEnvironment::instance(), nullptr);
    }
    auto* first = new RenderingEnvironment();
    RenderingEnvironment second;
    delete first;  // not the global one: the global stays
    EXPECT_EQ(RenderingEnvironment::instance(), &second);
}

TEST(RenderingEnvironment, SaveAndRestoreTheWholeRecord) {
    RenderingEnvironment environment;
    EXPECT_EQ(environment.view_scale_x, 1.0f);
    EXPECT_EQ(environment.view_scale_y, 1.0f);
    EXPECT_EQ(environment.technique, 0);
    EXPECT_EQ(environment.camera, nullptr);

    SimpleRenderTarget target(idstring("mirror"), format_a8r8g8b8, 64, 64);
    environment.camera = reinterpret_cast<Camera*>(0x10);
    environment.render_target = &target;
    environment.render_settings = reinterpret_cast<StatsBlock*>(0x20);
    environment.render_caps = reinterpret_cast<StatsBlock*>(0x30);
    environment.view_scale_x = 1.1666666f;
    environment.fog_enabled = true;
    environment.fog_color = {0.5f, 0.5f, 0.5f, 1.0f};
    environment.fog_density = 0.02f;
    environment.fog_start = 10.0f;
    environment.fog_end = 500.0f;
    environment.ambient = {0.2f, 0.2f, 0.3f, 1.0f};
    environment.light_set = reinterpret_cast<LightSet*>(0x40);
    environment.set_viewport(reinterpret_cast<ViewPort*>(0x50));
    const RenderingState saved = environment.save();

    // A nested view changes everything...
    environment.camera = nullptr;
    environment.render_target = nullptr;
    environment.set_viewport(nullptr);
    environment.view_scale_x = 1.0f;
    environment.fog_enabled = false;
    environment.ambient = {};
    environment.technique = 3;
    environment.light_set = nullptr;
    EXPECT_FALSE(environment.save() == saved);
    // ...and puts it back.
    environment.restore(saved);
    EXPECT_TRUE(environment.save() == saved);
    EXPECT_EQ(environment.render_target, &target);
    EXPECT_EQ(environment.viewport, reinterpret_cast<ViewPort*>(0x50));
    EXPECT_EQ(environment.fog_end, 500.0f);
}

TEST(RenderingEnvironment, TechniqueByName) {
    test::XMLFiles files;
    files.data.write("techniques.xml",
                     "<render_templates><template name='EnvTechniqueTest'>"
                     "<technique name='env_test_depth'><method/></technique></template></render_templates>");
    RenderingEnvironment environment;
    environment.set_technique(idstring("no_such_technique"));
    EXPECT_EQ(environment.technique, -1);
    environment.set_technique(idstring("default"));
    EXPECT_EQ(environment.technique, 0);

    RenderMethodLibrary& library = RenderMethodLibrary::instance();
    library.load_render_templates("techniques.xml");
    environment.set_technique(idstring("env_test_depth"));
    EXPECT_EQ(environment.technique, library.technique_index(idstring("env_test_depth")));
    EXPECT_GT(environment.technique, 0);
    library.unload_render_templates("techniques.xml");
    // Technique indexes outlive the file that named them.
    environment.set_technique(idstring("env_test_depth"));
    EXPECT_GT(environment.technique, 0);
}

}  // namespace
}  // namespace kvr
