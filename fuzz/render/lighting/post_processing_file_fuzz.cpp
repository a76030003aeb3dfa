// Any bytes as a post-processing file: when it parses as XML (else the XML
// reader's error ends the input), a texture
// generator over a layer set-up reads it, every effect it defines is made
// into an instance, drawn twice into the memory device (with render
// settings and a camera in place) and destroyed. Unknown, incomplete and
// contradictory elements are skipped; nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/lighting/texture_generator.h"
#include "render/render_layer_setup.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace {

struct Fixture {
    Fixture() {
        kvr::start_up<kvr::StartUpLibrary::render_lighting>();
        system.set_device(&device);
        camera.update_perspective_matrix();
        camera.update_frustum();
        environment.camera = &camera;
    }
    kvr::RenderSystem system{"fuzz"};
    kvr::wd3d::D3DRenderDevice device;
    kvr::RenderLayerSetup layers{&device};
    kvr::RenderingEnvironment environment;
    kvr::Camera camera;
};

}  // namespace

namespace fuzz::post_processing_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static Fixture* const fixture = new Fixture;
    kvr::XMLParser parser;
    try {
        if (!parser.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    } catch (const kvr::ErrorWithCStack&) {
        return 0;  // the XML reader's errors
    }
    tg::TextureGenerator generator(&fixture->layers);
    try {
        generator.load(parser.root);
    } catch (const std::exception&) {
        return 0;  // the material reader's errors
    }
    for (auto it = parser.root.children_begin(kvr::XMLNode::element); it != parser.root.children_end(); ++it) {
        kvr::script::idstring name;
        if (!(*it)->read_id(name, kvr::script::idstring("name"))) continue;
        tg::TextureEffectInstanceInterface* handle = generator.create_effect_instance(name, nullptr);
        if (handle == nullptr) continue;
        tg::TextureEffectInstanceInterface* const handles[] = {handle};
        generator.render(&fixture->device, handles);
        generator.render(&fixture->device, handles);
        generator.destroy_effect_instance(handle);
    }
    return 0;
}

}  // namespace fuzz::post_processing_file
