#include "render/surfaces/landscape_effects.h"

#include <gtest/gtest.h>

#include <string>

#include "render/image_cache.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_manager.h"
#include "render/surfaces/landscape_parameters.h"
#include "render/surfaces/landscape_patch.h"
#include "render/surfaces/surfaces_test_support.h"

namespace kvr::test {
namespace {

using script::idstring;

// Heights 100 over a floor of 60, white; a 3 x 3 height stamp whose top row
// is 127 (none), 255 (up) and 0 (down), whose centre is 255 and the rest
// 127; a colour stamp that covers its left column fully in (10, 20, 30) and
// the rest not at all.
class LandscapeEffectsTest : public SurfacesTest {
protected:
    LandscapeEffectsTest() {
        files.data.write("stamp.tga", tga_image(3, 3, [](int x, int y) {
                             const std::uint32_t change =
                                 y == 0 ? (x == 0 ? 127 : x == 1 ? 255 : 0) : (x == 1 && y == 1 ? 255 : 127);
                             return change | 0x42000000u;
                         }));
        files.data.write("scorch.tga", tga_image(3, 3, [](int x, int) { return x == 0 ? 0xFF1E140Au : 0x001E140Au; }));
    }

    std::unique_ptr<Landscape> make(int width, const std::string& effects) {
        files.data.write("ground.tga", tga_image(width, 33, [](int, int) { return 100u | 60u << 16 | 0xFF000000u; }));
        parameters = LandscapeParameters::create(nullptr);
        const XMLNode& element =
            parse("<landscape heightmap=\"ground\" size=\"" + std::to_string(10 * (width - 1)) +
                  " 320\"><static_maps><map file=\"stamp\"/><map file=\"scorch\"/></static_maps><effects>" + effects +
                  "</effects></landscape>");
        EXPECT_TRUE(parameters->parse(element)) << parameters->failure();
        return Landscape::create(*parameters, Matrix4(), nullptr, culling);
    }
    // The world point over image pixel (column, row).
    static Vector3 over(const Landscape& terrain, int column, int row) {
        return terrain.map_to_world({static_cast<float>(column), terrain.map_size().y - 1.0f - static_cast<float>(row)});
    }
    static const std::uint8_t* height_pixel(const Landscape& terrain, int column, int row) {
        return terrain.manager().heightmap_image()->pixel(column, row);
    }

    std::unique_ptr<LandscapeParameters> parameters;
    // A level of 128: 251 / (500 - 0) x 255.
    const LandscapeEffectContext level_128{{0.0f, 0.0f, 251.0f}};
};

TEST_F(LandscapeEffectsTest, ACrateStampsHeightsAboveTheFloorAndBlendsColours) {
    auto terrain = make(33, "<crate name=\"crater\" heightmap=\"stamp\" colormap=\"scorch\"/>");
    ASSERT_TRUE(terrain->apply_effect(idstring("crater"), {over(*terrain, 16, 10)}, level_128));
    // The stamp's top row lands on row 9, columns 15 to 17.
    EXPECT_EQ(height_pixel(*terrain, 15, 9)[0], 100);
    EXPECT_EQ(height_pixel(*terrain, 16, 9)[0], 228);
    EXPECT_EQ(height_pixel(*terrain, 17, 9)[0], 60) << "not below the floor in byte 2";
    EXPECT_EQ(height_pixel(*terrain, 16, 9)[2], 60);
    EXPECT_EQ(height_pixel(*terrain, 16, 9)[3], 0x42) << "byte 3 from the stamp";
    EXPECT_EQ(height_pixel(*terrain, 16, 8)[0], 100) << "outside the stamp";
    // Height queries read the same pixels at once.
    EXPECT_FLOAT_EQ(over(*terrain, 16, 9).z, 228.0f / 255.0f * 500.0f);
    // Stamps add up, and a raise past the top stays at the top.
    terrain->apply_effect(idstring("crater"), {over(*terrain, 16, 10)}, level_128);
    EXPECT_EQ(height_pixel(*terrain, 16, 9)[0], 255);

    const CachedImage& colours = *terrain->manager().colormap_image();
    EXPECT_EQ(colours.pixel(15, 10)[0], 10 * 255 >> 8);
    EXPECT_EQ(colours.pixel(15, 10)[2], 30 * 255 >> 8);
    EXPECT_EQ(colours.pixel(15, 10)[3], 0);
    EXPECT_EQ(colours.pixel(16, 10)[0], (255 * 255 >> 8) * 255 >> 8) << "no coverage, twice";
}

TEST_F(LandscapeEffectsTest, StampsAreClippedAndRefreshOnlyThePatchesTheyTouch) {
    auto terrain = make(65, "<crate name=\"crater\" heightmap=\"stamp\" colormap=\"scorch\"/>");
    const auto versions = [&] {
        std::vector<std::uint32_t> out;
        for (const auto& patch : terrain->patches()) out.push_back(patch->unique_geometry().version);
        return out;
    };
    const std::vector<std::uint32_t> before = versions();
    // On the top-left corner: only the quarter inside, only the corner patch.
    terrain->apply_effect(idstring("crater"), {over(*terrain, 0, 0)}, level_128);
    EXPECT_EQ(height_pixel(*terrain, 0, 0)[0], 228);
    EXPECT_EQ(height_pixel(*terrain, 1, 0)[0], 100);
    std::vector<std::uint32_t> after = versions();
    EXPECT_GT(after[0], before[0]);
    for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << "patch " << i;

    // Columns 33 to 35: the neighbour bytes of column 32, the last of the
    // first patch, change with them.
    terrain->apply_effect(idstring("crater"), {over(*terrain, 34, 20)}, level_128);
    const std::vector<std::uint32_t> beside = versions();
    EXPECT_GT(beside[0], after[0]);
    EXPECT_GT(beside[1], after[1]);
    EXPECT_EQ(beside[2], after[2]);

    // Wholly outside: nothing.
    const std::vector<std::uint8_t> pixels = terrain->manager().heightmap_image()->pixels;
    terrain->apply_effect(idstring("crater"), {{100000.0f, 0.0f, 0.0f}}, level_128);
    EXPECT_EQ(terrain->manager().heightmap_image()->pixels, pixels);
}

TEST_F(LandscapeEffectsTest, DeclarationsKeepTheFirstOfANameAndSkipTheIncomplete) {
    auto terrain = make(33,
                        "<crate name=\"crater\" heightmap=\"stamp\" colormap=\"scorch\"/>"
                        "<crate name=\"crater\" heightmap=\"other\" colormap=\"scorch\"/>"
                        "<crate name=\"half\" heightmap=\"stamp\"/>"
                        "<crate heightmap=\"stamp\" colormap=\"scorch\"/>"
                        "<bomb name=\"bomb\" heightmap=\"stamp\" colormap=\"scorch\"/>"
                        "<crate name=\"lost\" heightmap=\"nowhere\" colormap=\"scorch\"/>");
    const LandscapeEffectManager& effects = terrain->manager().effects;
    EXPECT_EQ(effects.size(), 2u);
    const auto* crater = dynamic_cast<const LandscapeEffectManager::CrateEffect*>(effects.find(idstring("crater")));
    ASSERT_NE(crater, nullptr);
    EXPECT_EQ(crater->heightmap(), idstring("stamp"));
    EXPECT_EQ(parameters->effects.size(), 2u) << "the parameters keep their own";

    const std::vector<std::uint8_t> pixels = terrain->manager().heightmap_image()->pixels;
    EXPECT_FALSE(terrain->apply_effect(idstring("bomb"), {over(*terrain, 5, 5)}, level_128));
    // A crate whose images are not loaded stamps nothing.
    EXPECT_TRUE(terrain->apply_effect(idstring("lost"), {over(*terrain, 5, 5)}, level_128));
    EXPECT_EQ(terrain->manager().heightmap_image()->pixels, pixels);
}

}  // namespace
}  // namespace kvr::test
