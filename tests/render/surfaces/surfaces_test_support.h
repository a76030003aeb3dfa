// What the landscape and water tests share: images written as 32-bit TGA
// files into a data folder mounted as the virtual file system, XML elements
// from text, and a drawing set-up over the memory device (render system,
// rendering environment, a camera, a culling manager).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "render/d3d9/d3d_render_device.h"
#include "render/image_test_support.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"

namespace kvr::test {

// An 8-bit grey TGA (read as L8).
inline std::string grey_tga(int width, int height, const std::function<std::uint8_t(int x, int y)>& grey) {
    std::string bytes = tga_header(3, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 8, 0x20);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bytes.push_back(static_cast<char>(grey(x, y)));
    }
    return bytes;
}

class SurfacesTest : public ::testing::Test {
protected:
    SurfacesTest() {
        system.set_device(&device);
        device.set_immediate_mode(true);
        camera.set_far_range(100000.0f);
        environment.camera = &camera;
    }

    // The root element of the text, read from a file "level<n>.xml" of its
    // own; the parser stays.
    const XMLNode& parse(const std::string& text) {
        const std::string file = "level" + std::to_string(parsers.size()) + ".xml";
        files.data.write(file, text);
        parsers.push_back(std::make_unique<XMLParser>());
        parsers.back()->load_file(file);
        return parsers.back()->root;
    }

    // The camera at p, looking at the target.
    void look(const Vector3& p, const Vector3& target) {
        camera.set_local_position(p);
        camera.look_at(target, {0.0f, 0.0f, 1.0f});
        camera.apply_animation();
    }

    XMLFiles files;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    RenderingEnvironment environment;
    Camera camera;
    culling_manager::CullingManager culling;
    std::vector<std::unique_ptr<XMLParser>> parsers;
};

}  // namespace kvr::test
