// Texture generators read from XML text and drawn into the memory device.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/lighting/texture_generator.h"
#include "render/render_layer_setup.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"

namespace kvr::test {

using wd3d::FrameEvent;

// Pass `index` of the instance behind the handle.
template <class T>
T& pass(tg::TextureGenerator& generator, tg::TextureEffectInstanceInterface* handle, std::size_t index) {
    for (const auto& instance : generator.instances()) {
        if (instance->script_interface() == handle) return dynamic_cast<T&>(*instance->modifiers().at(index));
    }
    throw std::logic_error("no instance");
}

class LightingTest : public ::testing::Test, private StartedUp<StartUpLibrary::render_model> {
protected:
    LightingTest() {
        files.data.write("pass_templates.xml", R"(<render_templates>
  <template name="Blur4"><technique name="default"><method/></technique></template>
  <template name="Tint"><technique name="default"><method/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("pass_templates.xml");
        system.set_device(&device);
        device.set_viewport(0, 0, 1, 1);
    }
    ~LightingTest() override {
        system.set_device(nullptr);
        RenderMethodLibrary::instance().unload_render_templates("pass_templates.xml");
    }

    // A generator over the layer set-up, loaded from the text.
    std::unique_ptr<tg::TextureGenerator> generator_of(const std::string& xml) {
        kvr::XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(xml));
        auto generator = tg::TextureGenerator::create(&layers);
        generator->load(parser.root);
        return generator;
    }
    std::vector<const FrameEvent*> draws() const { return device.frame_log().draws(); }

    XMLFiles files;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    RenderLayerSetup layers{&device};
    RenderingEnvironment environment;
};

}  // namespace kvr::test
