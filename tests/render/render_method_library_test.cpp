#include "render/render_method_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/render_system.h"
#include "render/render_test_support.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

using script::idstring;

constexpr const char* templates_text = R"(<render_templates>
  <template name="Diffuse">
    <technique name="default"><method/></technique>
    <technique name="shadow_depth"><method shader="depth_only"/></technique>
  </template>
  <template name="DiffuseBump">
    <technique name="default"><method shader="diffuse_bump"/><method/></technique>
  </template>
  <notes>unknown elements are left alone</notes>
</render_templates>
)";

class RenderMethodLibraryTest : public ::testing::Test {
protected:
    RenderMethodLibraryTest() { files.data.write("shaders/templates.xml", templates_text); }

    test::XMLFiles files;
    RenderMethodLibrary library;
};

TEST_F(RenderMethodLibraryTest, BuiltInTemplatesAndTechnique) {
    EXPECT_EQ(library.version(), 0u);
    EXPECT_EQ(library.technique_count(), 1);
    EXPECT_EQ(library.technique_index(idstring("default")), 0);
    EXPECT_EQ(library.technique_index(idstring("shadow_depth")), -1);
    for (const char* name : {"GOURAUD", "Halo"}) {
        const RenderTemplate* entry = library.find(idstring(name));
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_EQ(entry->methods(0).size(), 1u);
        EXPECT_FALSE(entry->methods(0)[0]->is_kind_of(CustomRenderMethod::class_id));
        EXPECT_TRUE(entry->methods(1).empty());
        EXPECT_TRUE(entry->methods(-1).empty());
    }
    EXPECT_EQ(library.find(idstring("Gouraud")), nullptr);  // names are exact
}

TEST_F(RenderMethodLibraryTest, LoadsOncePerFileAndUnloadsWithTheVersion) {
    library.load_render_templates("\\shaders\\templates.xml");
    EXPECT_EQ(library.version(), 1u);
    const RenderTemplate* diffuse = library.find(idstring("Diffuse"));
    const RenderTemplate* bump = library.find(idstring("DiffuseBump"));
    ASSERT_NE(diffuse, nullptr);
    ASSERT_NE(bump, nullptr);
    const std::int32_t shadow = library.technique_index(idstring("shadow_depth"));
    EXPECT_EQ(shadow, 1);
    ASSERT_EQ(diffuse->methods(shadow).size(), 1u);
    const auto& custom = static_cast<const CustomRenderMethod&>(*diffuse->methods(shadow)[0]);
    EXPECT_TRUE(custom.is_kind_of(CustomRenderMethod::class_id));
    EXPECT_EQ(custom.shader, idstring("depth_only"));
    EXPECT_EQ(custom.shader_index, -1);
    EXPECT_EQ(bump->methods(0).size(), 2u);
    EXPECT_TRUE(bump->is_tangent_space(0));
    EXPECT_FALSE(diffuse->is_tangent_space(0));
    EXPECT_FALSE(bump->is_tangent_space(shadow));
    std::vector<CustomRenderMethod*> customs;
    library.custom_methods(customs);
    EXPECT_EQ(customs.size(), 2u);

    // The same file under another spelling is loaded already.
    library.load_render_templates("Shaders/TEMPLATES.xml");
    EXPECT_EQ(library.version(), 1u);
    EXPECT_TRUE(library.is_loaded("shaders/templates.xml"));

    library.unload_render_templates("shaders\\templates.xml");
    EXPECT_EQ(library.version(), 2u);
    EXPECT_FALSE(library.is_loaded("shaders/templates.xml"));
    EXPECT_EQ(library.find(idstring("Diffuse")), nullptr);
    EXPECT_FALSE(diffuse->loaded());
    EXPECT_TRUE(diffuse->methods(0).empty());  // an atom still pointing here draws nothing
    library.unload_render_templates("shaders\\templates.xml");
    EXPECT_EQ(library.version(), 2u);

    // Loading again fills the same entries; technique indexes stay.
    library.load_render_templates("shaders/templates.xml");
    EXPECT_EQ(library.version(), 3u);
    EXPECT_EQ(library.find(idstring("Diffuse")), diffuse);
    EXPECT_EQ(library.technique_index(idstring("shadow_depth")), shadow);
    EXPECT_EQ(library.technique_count(), 2);
}

TEST_F(RenderMethodLibraryTest, BadFilesApplyNothing) {
    struct Case {
        const char* text;
        std::string error;
    };
    const std::string at = "bad.xml(";
    const Case cases[] = {
        {"<templates/>", "[RenderMethodLibrary] bad.xml is not a render template file"},
        {"<render_templates>\n<template/></render_templates>",
         "[RenderMethodLibrary] " + at + "2): render template without a name"},
        {"<render_templates><template name='A'/>\n<template name='A'/></render_templates>",
         "[RenderMethodLibrary] " + at + "2): render template A is defined twice"},
        {"<render_templates><template name='A'>\n<technique/></template></render_templates>",
         "[RenderMethodLibrary] " + at + "2): technique without a name"},
        {"<render_templates><template name='A'><technique name='t'>\n<method shader=''/></technique></template>"
         "</render_templates>",
         "[RenderMethodLibrary] " + at + "2): render method with an empty shader name"},
        {"<render_templates><template name='Fresh'/><template name='GOURAUD'/></render_templates>",
         "[RenderMethodLibrary] Render template GOURAUD of bad.xml is loaded already"},
    };
    for (const Case& c : cases) {
        files.data.write("bad.xml", c.text);
        EXPECT_EQ(test::error_text([&] { library.load_render_templates("bad.xml"); }), c.error) << c.text;
        EXPECT_FALSE(library.is_loaded("bad.xml"));
        EXPECT_EQ(library.version(), 0u);
        EXPECT_EQ(library.find(idstring("Fresh")), nullptr);
        EXPECT_EQ(library.technique_index(idstring("t")), -1);
    }
    EXPECT_EQ(test::error_text([&] { library.load_render_templates("missing.xml"); }),
              "[RenderMethodLibrary] Cannot read render templates missing.xml");
    files.data.write("broken.xml", "<render_templates><template name='A'>");
    EXPECT_EQ(test::error_text([&] { library.load_render_templates("broken.xml"); })
                  .rfind("[RenderMethodLibrary] Cannot read render templates broken.xml: ", 0),
              0u);

    // A template of another loaded file is a clash too.
    library.load_render_templates("shaders/templates.xml");
    files.data.write("other.xml", "<render_templates><template name='Diffuse'/></render_templates>");
    EXPECT_EQ(test::error_text([&] { library.load_render_templates("other.xml"); }),
              "[RenderMethodLibrary] Render template Diffuse of other.xml is loaded already");
    EXPECT_EQ(library.version(), 1u);
}

TEST_F(RenderMethodLibraryTest, GlobalChangesAskTheDeviceToBind) {
    RenderSystem system("");
    test::RecordingDevice device;
    system.set_device(&device);
    const std::string bind = test::RecordingDevice::line("bind_custom_render_methods", nullptr);
    RenderMethodLibrary& global = RenderMethodLibrary::instance();
    const std::uint32_t version = global.version();

    library.load_render_templates("shaders/templates.xml");  // not the global one
    EXPECT_TRUE(device.calls.empty());

    global.load_render_templates("shaders/templates.xml");
    EXPECT_EQ(device.calls, std::vector<std::string>{bind});
    EXPECT_EQ(system.template_version(), version + 1);
    global.unload_render_templates("shaders/templates.xml");
    EXPECT_EQ(device.calls, (std::vector<std::string>{bind, bind}));
    EXPECT_EQ(system.template_version(), version + 2);
    system.set_device(nullptr);
}

}  // namespace
}  // namespace kvr
