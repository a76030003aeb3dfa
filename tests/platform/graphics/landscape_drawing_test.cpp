// Landscapes drawn on the card: the "Landscape" shader raises the patches'
// grid by their height bytes and shades them by their neighbours' slope.
// The reference image lies under TORVAN_TEST_DATA "/render/drawing/".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "drawing_test_support.h"
#include "render/image_test_support.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_parameters.h"
#include "render/surfaces/landscape_patch.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "xml/xml_parser.h"

namespace kvr::wd3d::test_drawing {
namespace {

constexpr std::int32_t terrain_side = 128;
constexpr std::uint32_t crack_color = 0xFFFF00FF;

// A 32-bit TGA of a 257-pixel hill, top row first: height byte in byte 0.
std::string hill_image() {
    constexpr int size = 257;
    std::string bytes = test::tga_header(2, size, size, 32, 0x28);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x - 180.0;
            const double dy = y - 80.0;
            // A round hill and rough ground, so that every level drops
            // points far from the coarser surface and a seam left
            // unstitched opens wide.
            const double h = 150.0 * std::exp(-(dx * dx + dy * dy) / 3000.0) + 20.0 + (x * 37 + y * 91) % 64;
            const auto b = static_cast<char>(static_cast<int>(std::lround(h)));
            bytes.append({b, 0, 0, static_cast<char>(0xFF)});
        }
    }
    return bytes;
}

// The lights a culling record would choose for the landscape: a low sun
// from the west, so that slopes facing it are bright and the others dark.
class WestSun : public AmbientCubeBlend {
public:
    WestSun() {
        sun.kind = LightDescription::Kind::directional;
        sun.direction = Vector3{1.0f, 0.2f, -0.6f}.normalized();
        sun.color = {0.8f, 0.75f, 0.6f, 1.0f};
    }
    const float* update() override { return nullptr; }
    std::int32_t light_count(bool second_list) const override { return second_list ? 0 : 1; }
    const LightDescription* light(std::int32_t index, bool second_list) const override {
        return index == 0 && !second_list ? &sun : nullptr;
    }
    LightDescription sun;
};

class LandscapeDrawingTest : public DrawingDeviceTest {
protected:
    LandscapeDrawingTest() {
        files.data.write("landscape_templates.xml", R"(<render_templates>
  <template name="Landscape"><technique name="default"><method/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("landscape_templates.xml");
        files.data.write("hill.tga", hill_image());
        parameters.set_resolution(terrain_side, terrain_side);
        camera.set_far_range(100000.0f);
        environment.camera = &camera;
        environment.ambient = {0.25f, 0.3f, 0.35f, 1.0f};
    }
    ~LandscapeDrawingTest() override {
        RenderMethodLibrary::instance().unload_render_templates("landscape_templates.xml");
    }

    std::unique_ptr<Landscape> landscape() {
        auto made = LandscapeParameters::create(nullptr);
        files.data.write("terrain.xml", R"(<landscape heightmap="hill" size="2560 2560" min_height="0"
            max_height="600" patch_resolution="32" lod="true" lod_threshold="8"/>)");
        parser.load_file("terrain.xml");
        EXPECT_TRUE(made->parse(parser.root)) << made->failure();
        auto terrain = Landscape::create(*made, Matrix4(), nullptr, culling);
        terrain->set_render_value(&sun);
        return terrain;
    }

    Camera camera;
    culling_manager::CullingManager culling;
    XMLParser parser;
    WestSun sun;
};

TEST_F(LandscapeDrawingTest, PatchesOfMixedLevelsCoverTheGroundWithoutCracks) {
    start();
    auto terrain = landscape();
    // Over one corner, looking down across the hill: near patches fine,
    // far ones coarse, and ground in every pixel.
    camera.set_local_position({-700.0f, -700.0f, 1100.0f});
    camera.look_at({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    camera.apply_animation();
    // The first frame writes the vertices, which measures the levels'
    // errors; the second chooses levels by them.
    std::vector<std::uint32_t> read;
    for (int frame = 0; frame < 2; ++frame) {
        begin(crack_color);
        terrain->render(&device);
        read = pixels();
    }

    std::set<int> levels;
    for (const auto& patch : terrain->patches()) {
        levels.insert(patch->level());
        for (const Patch* next : {patch->east, patch->south}) {
            if (next != nullptr) {
                EXPECT_LE(std::abs(patch->level() - next->level()), 1);
            }
        }
    }
    EXPECT_GE(levels.size(), 3u) << "the view must mix levels to show the seams";
    int cracks = 0;
    for (std::uint32_t pixel : read) cracks += (pixel | 0xFF000000u) == crack_color ? 1 : 0;
    EXPECT_EQ(cracks, 0) << "pixels where the clear colour shows through";
    // Lit by the slopes: faces towards the low sun bright, the others in
    // the ambient light only.
    int darkest = 255;
    int brightest = 0;
    for (std::uint32_t pixel : read) {
        const int green = static_cast<int>((pixel >> 8) & 0xFF);
        darkest = std::min(darkest, green);
        brightest = std::max(brightest, green);
    }
    EXPECT_GT(brightest - darkest, 80);
    expect_image(read, "landscape_hill", terrain_side, terrain_side);
}

}  // namespace
}  // namespace kvr::wd3d::test_drawing
