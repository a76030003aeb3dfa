#include "render/render_layer_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/render_test_support.h"
#include "render/texture.h"
#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using test::RecordingDevice;

// A recording device with the three surfaces of a real one.
class SurfaceDevice : public RecordingDevice {
public:
    SimpleRenderTarget back_buffer{idstring("back_buffer"), 10, 800, 600};
    SimpleRenderTarget depth{idstring("depth_buffer"), 19, 800, 600};
    SimpleRenderTarget copy{idstring("back_buffer_copy"), 10, 800, 600};

    Texture* back_buffer_texture() override { return &back_buffer; }
    Texture* depth_stencil_texture() override { return &depth; }
    Texture* back_buffer_copy_texture() override { return &copy; }
};

constexpr const char* layers_text = R"(<render_layers>
  <render_target name="glow" width="256" height="128"/>
  <layer name="background" id="0"/>
  <layer name="solids" id="1" sort="by_template" clear="depth"/>
  <layer name="shadow_light" id="6" sort="front_to_back" targets="glow back_buffer_copy" depth_target="shadow_depth"
         clear="surface|depth"/>
  <layer name="transparent" id="2" sort="back_to_front"/>
  <render_target name="shadow_depth" format="19" width="1024" height="1024"/>
</render_layers>
)";

TEST(RenderLayerSetup, InstallsLayersAndNamedTargets) {
    test::XMLFiles files;
    files.data.write("settings/layers.xml", layers_text);
    SurfaceDevice device;
    {
        RenderLayerSetup setup(&device);
        setup.load("\\settings\\layers.xml");
        SimpleRenderTarget* glow = setup.find_target(idstring("glow"));
        SimpleRenderTarget* shadow = setup.find_target(idstring("shadow_depth"));
        ASSERT_NE(glow, nullptr);
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(glow->format(), (TextureFormat{11, 256, 128}));
        EXPECT_EQ(shadow->format(), (TextureFormat{19, 1024, 1024}));
        EXPECT_EQ(setup.find_target(idstring("back_buffer")), nullptr);  // the device's, not the set-up's

        EXPECT_EQ(device.calls, (std::vector<std::string>{RecordingDevice::line("acquire_texture", glow),
                                                          RecordingDevice::line("acquire_texture", shadow),
                                                          RecordingDevice::line("reset_render_layers", nullptr),
                                                          RecordingDevice::line("set_render_layers", nullptr),
                                                          RecordingDevice::line("set_render_targets", nullptr)}));
        ASSERT_EQ(device.layers.size(), 4u);
        const RenderLayer& light = device.layers[2];
        EXPECT_EQ(light.name, idstring("shadow_light"));
        EXPECT_EQ(light.id, 6);
        EXPECT_EQ(light.sort_mode, LayerSortMode::front_to_back);
        EXPECT_EQ(light.targets[0], idstring("glow"));
        EXPECT_EQ(light.targets[1], idstring("back_buffer_copy"));
        EXPECT_TRUE(light.targets[2].empty());
        EXPECT_EQ(light.depth_target, idstring("shadow_depth"));
        EXPECT_EQ(light.clear_flags, clear_surface | clear_depth);
        EXPECT_EQ(device.layers[1].sort_mode, LayerSortMode::by_template);
        EXPECT_EQ(device.layers[3].sort_mode, LayerSortMode::back_to_front);
        EXPECT_EQ(device.layers[0].sort_mode, LayerSortMode::none);

        const RenderTargetMap expected = {{idstring("back_buffer"), &device.back_buffer},
                                          {idstring("depth_buffer"), &device.depth},
                                          {idstring("back_buffer_copy"), &device.copy},
                                          {idstring("glow"), glow},
                                          {idstring("shadow_depth"), shadow}};
        EXPECT_EQ(device.targets, expected);
        RenderTargetMap table = {{idstring("glow"), nullptr}, {idstring("mine"), nullptr}};
        setup.add_device_targets(table);
        EXPECT_EQ(table.size(), 6u);
        EXPECT_EQ(table[idstring("glow")], glow);

        // A file without layers keeps the default five.
        files.data.write("settings/targets_only.xml",
                         "<render_layers><render_target name='glow' width='64' height='64'/></render_layers>");
        device.calls.clear();
        setup.load("settings/targets_only.xml");
        // The old targets leave the device's table before they go.
        EXPECT_EQ(device.calls[0], RecordingDevice::line("set_render_targets", nullptr));
        EXPECT_EQ(device.calls[1], RecordingDevice::line("release_texture", glow));
        EXPECT_EQ(device.layers.size(), 5u);
        EXPECT_EQ(device.targets.size(), 4u);
        EXPECT_EQ(setup.find_target(idstring("shadow_depth")), nullptr);
        device.calls.clear();
    }
    // Its targets leave the device with it; the device's own surfaces stay.
    EXPECT_EQ(device.targets.size(), 3u);
    EXPECT_EQ(device.targets.count(idstring("glow")), 0u);
    EXPECT_EQ(device.calls.back().rfind("release_texture", 0), 0u);
}

TEST(RenderLayerSetup, BadFilesChangeNothing) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"<layers/>", "#internal_file is not a render layers file"},
        {"<render_layers>\n<layer id='1'/></render_layers>", "#internal_file(2): layer without a name"},
        {"<render_layers><layer name='a' id='1'/>\n<layer name='a' id='2'/></render_layers>",
         "#internal_file(2): layer a is defined twice"},
        {"<render_layers><layer name='a' id='1'/>\n<layer name='b' id='1'/></render_layers>",
         "#internal_file(2): layer id 1 is used twice"},
        {"<render_layers>\n<layer name='a'/></render_layers>", "#internal_file(2): id is missing"},
        {"<render_layers>\n<layer name='a' id='one'/></render_layers>",
         "#internal_file(2): id \"one\" is not a number from 0 to 1023"},
        {"<render_layers>\n<layer name='a' id='2000'/></render_layers>",
         "#internal_file(2): id \"2000\" is not a number from 0 to 1023"},
        {"<render_layers>\n<layer name='a' id='1' sort='random'/></render_layers>",
         "#internal_file(2): unknown sort mode \"random\""},
        {"<render_layers>\n<layer name='a' id='1' targets='glow'/></render_layers>",
         "#internal_file(2): layer a names the unknown render target glow"},
        {"<render_layers>\n<layer name='a' id='1' depth_target='z'/></render_layers>",
         "#internal_file(2): layer a names the unknown render target z"},
        {"<render_layers>\n<layer name='a' id='1' targets='back_buffer back_buffer back_buffer back_buffer "
         "back_buffer'/></render_layers>",
         "#internal_file(2): layer a names more than 4 targets"},
        {"<render_layers>\n<render_target name='t' height='4'/></render_layers>",
         "#internal_file(2): width is missing"},
        {"<render_layers>\n<render_target name='t' width='0' height='4'/></render_layers>",
         "#internal_file(2): width \"0\" is not a number from 1 to 8192"},
        {"<render_layers>\n<render_target name='t' width='9000' height='4'/></render_layers>",
         "#internal_file(2): width \"9000\" is not a number from 1 to 8192"},
        {"<render_layers>\n<render_target name='t' width='4' height='4' format='28'/></render_layers>",
         "#internal_file(2): format \"28\" is not a number from 0 to 27"},
        {"<render_layers>\n<render_target name='back_buffer' width='4' height='4'/></render_layers>",
         "#internal_file(2): render target back_buffer is defined twice"},
    };
    for (const Case& c : cases) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(c.body)) << c.body;
        EXPECT_EQ(test::error_text([&] { parse_render_layers(document.root, "#internal_file"); }),
                  std::string("[RenderLayerSetup] ") + c.error);
    }

    test::XMLFiles files;
    files.data.write("layers.xml", "<render_layers><layer name='a' id='1' sort='random'/></render_layers>");
    SurfaceDevice device;
    RenderLayerSetup setup(&device);
    EXPECT_NE(test::error_text([&] { setup.load("layers.xml"); }), "no error");
    EXPECT_EQ(test::error_text([&] { setup.load("missing.xml"); }),
              "[RenderLayerSetup] Cannot read render layers missing.xml");
    EXPECT_TRUE(device.calls.empty());
    EXPECT_TRUE(setup.layers().empty());
}

TEST(RenderLayerSetup, ClearFlagWords) {
    EXPECT_EQ(parse_clear_flags("surface|stencil"), 5u);
    EXPECT_EQ(parse_clear_flags("surface|colour"), 1u);
    EXPECT_EQ(parse_clear_flags("depth||depth"), 2u);
    EXPECT_EQ(parse_clear_flags(""), 0u);
}

}  // namespace
}  // namespace kvr
