#include "render/surfaces/landscape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "render/image_cache.h"
#include "render/surfaces/landscape_manager.h"
#include "render/surfaces/landscape_parameters.h"
#include "render/surfaces/landscape_patch.h"
#include "render/surfaces/landscape_sampler.h"
#include "render/surfaces/patch_indices.h"
#include "render/surfaces/surfaces_test_support.h"

namespace kvr::test {
namespace {

using script::idstring;

// A pixel of height byte h (and floor byte f).
std::uint32_t height_pixel(int h, int f = 0) { return static_cast<std::uint32_t>(h) | static_cast<std::uint32_t>(f) << 16 | 0xFF000000u; }

class LandscapeTest : public SurfacesTest {
protected:
    // A heightmap of heights(x, y) (image pixels) under "hill.tga".
    void write_heights(int width, int height, const std::function<int(int, int)>& heights) {
        files.data.write("hill.tga", tga_image(width, height, [&](int x, int y) { return height_pixel(heights(x, y)); }));
    }
    std::unique_ptr<LandscapeParameters> parameters(const std::string& attributes, const std::string& children = "") {
        auto made = LandscapeParameters::create(nullptr);
        const XMLNode& element = parse("<landscape heightmap=\"hill\" render_template=\"GOURAUD\" " + attributes + ">" +
                                       children + "</landscape>");
        EXPECT_TRUE(made->parse(element)) << made->failure();
        return made;
    }
    std::unique_ptr<Landscape> landscape(const LandscapeParameters& from, const Matrix4& transform = Matrix4()) {
        return Landscape::create(from, transform, nullptr, culling);
    }
    // The drawn patches' atoms of one frame.
    std::vector<const wd3d::FrameEvent*> draw(Landscape& terrain) {
        device.present_frame();
        terrain.render(&device);
        return device.frame_log().draws();
    }
};

TEST_F(LandscapeTest, ParametersTakeDefaultsAndDeriveTheirSizes) {
    write_heights(257, 257, [](int, int) { return 0; });
    files.data.write("small_colours.tga", tga_image(256, 256, [](int, int) { return 0xFF102030u; }));
    const auto defaults = parameters("colormap=\"small_colours\"");
    EXPECT_EQ(defaults->size.x, 1000.0f);
    EXPECT_EQ(defaults->min_height, 0.0f);
    EXPECT_EQ(defaults->max_height, 500.0f);
    EXPECT_EQ(defaults->patch_resolution.x, 32.0f);
    EXPECT_FALSE(defaults->lod);
    EXPECT_EQ(defaults->lod_threshold, 100.0f);
    // A colour map of another size gives way to a white one of the right size.
    EXPECT_EQ(defaults->colormap, idstring("default"));
    EXPECT_EQ(defaults->dynamic_maps->find(idstring("small_colours")), nullptr);
    ASSERT_NE(defaults->colormap_image(), nullptr);
    EXPECT_EQ(defaults->colormap_image()->width, 257);
    EXPECT_EQ(defaults->colormap_image()->pixels[0], 255);

    const auto sized = parameters("size=\"2560\" lod_threshold=\"7\"");
    EXPECT_EQ(sized->size.y, 2560.0f);
    EXPECT_EQ(sized->cell_size.x, 10.0f);
    EXPECT_EQ(sized->patch_world_size.y, 320.0f);
    EXPECT_EQ(sized->lod_threshold, 100.0f) << "read only with lod on";
    EXPECT_EQ(parameters("lod=\"true\" lod_threshold=\"7\"")->lod_threshold, 7.0f);
}

// The white stand-in is never the height map, even one named like it.
TEST_F(LandscapeTest, TheStandInColourMapIsNeverTheHeightMap) {
    files.data.write("default.tga", tga_image(17, 17, [](int, int) { return height_pixel(7); }));
    const auto made = LandscapeParameters::create(nullptr);
    ASSERT_TRUE(made->parse(parse("<landscape heightmap=\"default\"/>"))) << made->failure();
    ASSERT_NE(made->colormap_image(), nullptr);
    EXPECT_NE(made->colormap_image(), made->heightmap_image());
    EXPECT_EQ(made->colormap_image()->pixels[0], 255);
    EXPECT_EQ(made->heightmap_image()->pixels[0], 7);
}

TEST_F(LandscapeTest, ScatterEntriesAreKeptAndCopiedWithTheParameters) {
    write_heights(17, 17, [](int, int) { return 0; });
    const auto parsed = parameters("", "<scatter map=\"forest\"><palette start=\"1\" end=\"2\"/></scatter><scatter/>");
    ASSERT_EQ(parsed->scatter.size(), 1u) << "the entry without a map is dropped";
    EXPECT_EQ(parsed->scatter[0].map, idstring("forest"));
    EXPECT_EQ(LandscapeParameters(*parsed).scatter.size(), 1u);
}

TEST_F(LandscapeTest, TexturesGiveTheirChannelsTilingToTheShaders) {
    write_heights(33, 33, [](int, int) { return 0; });
    files.data.write("grass.tga", tga_image(2, 2, [](int, int) { return 0xFF00FF00u; }));
    const auto from = parameters("size=\"320\" min_height=\"-5\" max_height=\"50\"",
                                 "<texture channel=\"diffuse_texture\" type=\"plain\" file=\"grass\" tiling=\"4 8\"/>"
                                 "<texture channel=\"bump_normal_texture\" type=\"plain\" file=\"none\" tiling=\"2\"/>");
    EXPECT_NE(from->textures[0], nullptr);
    EXPECT_EQ(from->textures[4], nullptr) << "a texture that does not exist is kept as null";
    auto terrain = landscape(*from);
    Landscape::CustomShaderParameters& shader = terrain->custom_parameters();
    EXPECT_EQ(shader.vector_value(idstring("diffuse_tiling")), (Vector3{0.25f, -0.125f, 0.0f}));
    EXPECT_EQ(shader.vector_value(idstring("bump_normal_tiling")), (Vector3{0.5f, -0.5f, 0.0f}));
    EXPECT_EQ(shader.vector_value(idstring("height")), (Vector3{-5.0f, 50.0f, 0.0f}));
    EXPECT_EQ(shader.vector_value(idstring("grid_size")), (Vector3{10.0f, 10.0f, 0.0f}));
    EXPECT_EQ(shader.vector_value(idstring("fog")), Vector3::zero());
    EXPECT_EQ(shader.value_kind(idstring("height")), custom_kind::vector);
    EXPECT_EQ(shader.value_kind(idstring("fog")), custom_kind::not_provided);
}

TEST_F(LandscapeTest, ParseRefusesWhatCannotMakeALandscape) {
    write_heights(33, 33, [](int, int) { return 0; });
    files.data.write("dot.tga", tga_image(1, 1, [](int, int) { return 0u; }));
    files.data.write("wide.tga", grey_tga(1025, 1025, [](int, int) { return std::uint8_t{0}; }));
    const struct {
        const char* element;
        const char* reason;
    } cases[] = {
        {"<landscape/>", "needs a \"heightmap\""},
        {"<landscape heightmap=\"missing\"/>", "Cannot find image missing"},
        {"<landscape heightmap=\"dot\"/>", "smaller than 2 x 2"},
        {"<landscape heightmap=\"hill\" patch_resolution=\"24\"/>", "power of two"},
        {"<landscape heightmap=\"hill\" patch_resolution=\"16 8\"/>", "power of two"},
        {"<landscape heightmap=\"hill\" patch_resolution=\"nan\"/>", "power of two"},
        {"<landscape heightmap=\"hill\" patch_resolution=\"1e30\"/>", "power of two"},
        {"<landscape heightmap=\"wide\" patch_resolution=\"2\"/>", "makes 263169 patches"},
        {"<landscape heightmap=\"hill\" size=\"nan\"/>", "\"size\" must be positive"},
        {"<landscape heightmap=\"hill\" size=\"100 0\"/>", "\"size\" must be positive"},
        {"<landscape heightmap=\"hill\" size=\"100x100\"/>", "\"size\" must be positive"},
        {"<landscape heightmap=\"hill\" min_height=\"-5m\"/>", "must be numbers"},
        {"<landscape heightmap=\"hill\" max_height=\"inf\"/>", "must be numbers"},
        // Pixel value 255 stands at min_height + max_height.
        {"<landscape heightmap=\"hill\" min_height=\"3e38\" max_height=\"3e38\"/>", "no finite height"},
        {"<landscape heightmap=\"hill\" min_height=\"-3e38\" max_height=\"-3e38\"/>", "no finite height"},
        {"<landscape heightmap=\"hill\"><texture channel=\"normal_texture\" type=\"plain\" file=\"x\" "
         "tiling=\"1\"/></landscape>",
         "normal_texture is no material channel"},
        {"<landscape heightmap=\"hill\"><texture channel=\"diffuse_texture\" file=\"x\" "
         "tiling=\"1\"/></landscape>",
         "needs \"channel\", \"type\""},
        {"<landscape heightmap=\"hill\"><static_maps><map file=\"gone\"/></static_maps></landscape>",
         "map gone"},
    };
    testing::internal::CaptureStderr();  // the reader's own words on the refused numbers
    for (const auto& c : cases) {
        auto made = LandscapeParameters::create(nullptr);
        EXPECT_FALSE(made->parse(parse(c.element))) << c.element;
        EXPECT_EQ(made->failure().rfind("[LandscapeParameters] level", 0), 0u) << made->failure();
        EXPECT_NE(made->failure().find(".xml(1): "), std::string::npos) << made->failure();
        EXPECT_NE(made->failure().find(c.reason), std::string::npos) << made->failure();
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(LandscapeTest, A257PixelMapMakesNinePatchesASideWithSharedGeometry) {
    write_heights(257, 257, [](int x, int y) { return (x + y) % 256; });
    const auto from = parameters("size=\"2560\"");
    auto terrain = landscape(*from);
    EXPECT_EQ(terrain->patches_x(), 9);
    EXPECT_EQ(terrain->patches_y(), 9);
    EXPECT_EQ(terrain->level_count(), 5);
    EXPECT_EQ(terrain->index_set(5 * 16 - 1).variant(), 15);
    const Patch& first = terrain->patch(0, 0);
    EXPECT_EQ(first.local_position(), (Vector3{-1280.0f + 160.0f, 1280.0f - 160.0f, 0.0f}));
    EXPECT_EQ(first.north, nullptr);
    EXPECT_EQ(first.west, nullptr);
    EXPECT_EQ(first.east, &terrain->patch(1, 0));
    EXPECT_EQ(first.south, &terrain->patch(0, 1));
    EXPECT_EQ(terrain->patch(8, 8).east, nullptr);
    // The last column lies past the map's edge.
    EXPECT_GT(terrain->patch(8, 0).local_position().x + 160.0f, 1280.0f);
    EXPECT_EQ(terrain->culling_group().visible_members().size(), 81u);
    EXPECT_EQ(terrain->bounding_volume().max, (Vector3{1280.0f, 1280.0f, 500.0f}));

    const auto flat = parameters("patch_resolution=\"8\"");
    EXPECT_EQ(landscape(*flat)->level_count(), 3);
}

// The patch's own vertices, as the device gets them.
std::vector<std::uint8_t> vertices_of(Patch& patch) {
    VertexLayout layout;
    std::int32_t count = 0;
    patch.unique_geometry().vertex_layout(layout, count);
    std::vector<std::uint8_t> vertices(static_cast<std::size_t>(count) * layout_size(layout));
    patch.unique_geometry().write_vertices(vertices.data(), 0, count);
    return vertices;
}

TEST_F(LandscapeTest, PatchVerticesCarryThePixelItsNeighboursAndItsColour) {
    // A 256-wide map: its last patch column repeats the image's last column.
    write_heights(256, 33, [](int x, int y) { return (x * 3 + y * 5) % 256; });
    files.data.write("paint.tga", tga_image(256, 33, [](int x, int) { return 0x80000000u | static_cast<std::uint32_t>(x); }));
    const auto from = parameters("colormap=\"paint\"");
    auto terrain = landscape(*from);
    std::vector<std::uint8_t> vertices = vertices_of(terrain->patch(0, 0));
    ASSERT_EQ(vertices.size(), 33u * 33u * 12u);
    const auto vertex = [&](int c, int r) { return vertices.data() + static_cast<std::size_t>(r * 33 + c) * 12; };
    // Height; up (the top border: its own), down, left, right; colour.
    EXPECT_EQ(vertex(1, 0)[0], 3);
    EXPECT_EQ(vertex(1, 0)[4], 3);
    EXPECT_EQ(vertex(1, 0)[5], 8);
    EXPECT_EQ(vertex(1, 0)[6], 0);
    EXPECT_EQ(vertex(1, 0)[7], 6);
    EXPECT_EQ(vertex(1, 0)[8], 1);
    EXPECT_EQ(vertex(1, 0)[11], 0x80);
    EXPECT_EQ(vertex(4, 2)[4], 4 * 3 + 5);

    vertices = vertices_of(terrain->patch(7, 0));
    EXPECT_EQ(vertex(31, 1)[0], (255 * 3 + 5) % 256);
    EXPECT_EQ(vertex(32, 1)[0], (255 * 3 + 5) % 256);
    EXPECT_EQ(vertex(31, 1)[7], vertex(31, 1)[0]) << "the right border's own height";
}

TEST_F(LandscapeTest, LevelErrorsMeasureWhatDroppingALevelsPointsMoves) {
    // Every row 0, 10, 40, 60, 80: column 2 of level 1 is off by
    // |10 - 0/2 - 40/2| = 10, and nothing by more.
    write_heights(5, 5, [](int x, int) { return std::array<int, 5>{0, 10, 40, 60, 80}[static_cast<std::size_t>(x)]; });
    const auto from = parameters("patch_resolution=\"4\"");
    auto terrain = landscape(*from);
    Patch& patch = terrain->patch(0, 0);
    EXPECT_EQ(patch.bounding_volume().max.z, 500.0f) << "the whole range before the first write";
    vertices_of(patch);
    EXPECT_EQ(patch.unique_geometry().errors(), (std::vector<std::uint8_t>{0, 10}));
    EXPECT_EQ(patch.unique_geometry().lowest(), 0);
    EXPECT_EQ(patch.unique_geometry().highest(), 80);
    patch.refresh_geometry();
    terrain->render(&device);
    EXPECT_FLOAT_EQ(patch.bounding_volume().max.z, 80.0f / 255.0f * 500.0f);

    // Even heights: the halves are whole.
    const auto flat_map = [](int, int) { return 8; };
    write_heights(5, 5, flat_map);
    const auto flat = parameters("patch_resolution=\"4\"");
    auto level = landscape(*flat);
    vertices_of(level->patch(0, 0));
    EXPECT_EQ(level->patch(0, 0).unique_geometry().errors(), (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(LandscapeTest, MapPointsSitOnThePixelsAndBetweenThemOnTheCellTriangles) {
    // Map row v is image row H - 1 - v.
    write_heights(5, 5, [](int x, int y) { return 10 * x + 50 * (4 - y); });
    const auto from = parameters("size=\"400\" max_height=\"255\"");
    Matrix4 moved;
    moved.m[3][0] = 1000.0f;
    moved.m[3][2] = 7.0f;
    auto terrain = landscape(*from, moved);
    const struct {
        Vector2 map;
        float height;
    } cases[] = {
        {{0.0f, 0.0f}, 0.0f},
        {{3.0f, 2.0f}, 130.0f},
        {{4.0f, 4.0f}, 240.0f},
        // (x0 + 0.75, y0 + 0.25): on the triangle (x0, y0), (x0 + 1, y0), (x0 + 1, y0 + 1).
        {{1.75f, 2.25f}, 10.0f + 7.5f + 100.0f + 12.5f},
        {{1.25f, 2.75f}, 10.0f + 2.5f + 100.0f + 37.5f},
        // Past the map: the border's heights.
        {{-3.0f, 0.0f}, 0.0f},
        {{4.5f, 4.0f}, 240.0f},
    };
    for (const auto& c : cases) {
        const Vector3 world = terrain->map_to_world(c.map);
        EXPECT_NEAR(world.z, c.height + 7.0f, 1e-3f) << c.map.x << "," << c.map.y;
        EXPECT_NEAR(world.x, 1000.0f + c.map.x * 100.0f - 200.0f, 1e-3f);
        const Vector2 back = terrain->world_to_map(world);
        EXPECT_NEAR(back.x, c.map.x, 1e-4f);
        EXPECT_NEAR(back.y, c.map.y, 1e-4f);
    }
}

// Level of detail: every pair of neighbours one level apart at most, and
// each patch stitched on exactly the sides whose neighbour is coarser.
void expect_stitched(const Landscape& terrain) {
    for (const auto& owned : terrain.patches()) {
        const Patch& p = *owned;
        int variant = 0;
        const Patch* sides[4] = {p.north, p.east, p.south, p.west};
        for (int side = 0; side < 4; ++side) {
            const Patch* n = sides[side];
            if (n == nullptr) continue;
            EXPECT_LE(std::abs(n->level() - p.level()), 1) << p.column() << "," << p.row();
            if (n->level() > p.level()) variant |= 1 << side;
        }
        EXPECT_EQ(p.variant(), variant) << p.column() << "," << p.row();
    }
}

TEST_F(LandscapeTest, LevelsFallWithDistanceAndNeighboursStayStitched) {
    // A rough map: every level's error is high.
    write_heights(257, 257, [](int x, int y) { return (x * 37 + y * 91) % 256; });
    const auto from = parameters("size=\"25600\" lod=\"true\" lod_threshold=\"20\"");
    auto terrain = landscape(*from);
    look({-12000.0f, 12000.0f, 300.0f}, {12800.0f, -12800.0f, 0.0f});
    draw(*terrain);
    const std::vector<const wd3d::FrameEvent*> draws = draw(*terrain);
    ASSERT_EQ(draws.size(), 81u);
    std::set<int> levels;
    for (const auto& p : terrain->patches()) levels.insert(p->level());
    EXPECT_GT(levels.size(), 2u) << "near patches fine, far ones coarse";
    EXPECT_EQ(terrain->patch(0, 0).level(), 0);
    expect_stitched(*terrain);
    for (const wd3d::FrameEvent* event : draws) {
        EXPECT_EQ(event->tag, idstring("LandscapePatch"));
        EXPECT_EQ(event->primitive_kind, 4);
    }
    // Far patches of a rough map next to a near flat one.
    look({12000.0f, -12000.0f, 300.0f}, {0.0f, 0.0f, 0.0f});
    draw(*terrain);
    expect_stitched(*terrain);
    EXPECT_EQ(terrain->patch(8, 8).level(), 0);
}

TEST_F(LandscapeTest, AFlatMapTakesTheCoarsestLevelAndWithoutLodEveryPatchStaysFine) {
    write_heights(65, 65, [](int, int) { return 9; });
    const auto lod = parameters("lod=\"true\"");
    auto terrain = landscape(*lod);
    look({0.0f, -2000.0f, 1000.0f}, {0.0f, 0.0f, 0.0f});
    draw(*terrain);
    draw(*terrain);
    for (const auto& p : terrain->patches()) EXPECT_EQ(p->level(), 4);

    const auto fine = parameters("");
    auto plain = landscape(*fine);
    const std::vector<const wd3d::FrameEvent*> draws = draw(*plain);
    ASSERT_EQ(draws.size(), 9u);
    for (const auto& p : plain->patches()) EXPECT_EQ(p->lod_index(), 0);
    EXPECT_EQ(draws.front()->primitive_count, plain->index_set(0).primitive_count());
}

TEST_F(LandscapeTest, DynamicMapReloadsMoveHeightsSamplersAndPatches) {
    write_heights(33, 33, [](int, int) { return 10; });
    const auto from = parameters("max_height=\"255\"");
    auto terrain = landscape(*from);
    LandscapeSampler follows;
    LandscapeSampler keeps;
    EXPECT_EQ(terrain->register_sampler(&follows, 0), 2);  // after the landscape's own
    terrain->register_sampler(&keeps, 1);
    EXPECT_EQ(follows.width, 33);
    EXPECT_EQ(follows.pixel_stride, 4);
    EXPECT_EQ(follows.scale, 255.0f);
    EXPECT_EQ(keeps.pixels, nullptr);
    draw(*terrain);
    const std::uint32_t version = terrain->patch(0, 0).unique_geometry().version;

    write_heights(33, 33, [](int x, int) { return 20 + x; });
    terrain->manager().reload_dynamic_maps();
    EXPECT_FLOAT_EQ(terrain->map_to_world({3.0f, 5.0f}).z, 23.0f);
    EXPECT_EQ(follows.pixels[(5 * 33 + 3) * 4], 23);
    EXPECT_EQ(keeps.pixels, nullptr);
    EXPECT_GT(terrain->patch(0, 0).unique_geometry().version, version);
    // The errors cover the old and the new data.
    EXPECT_GT(terrain->patch(0, 0).unique_geometry().errors()[1], 0);

    // A map that no longer loads keeps the heights there are; so does
    // static_maps' reload.
    files.data.write("hill.tga", "broken");
    terrain->manager().reload_dynamic_maps();
    terrain->manager().reload_static_maps();
    EXPECT_FLOAT_EQ(terrain->map_to_world({3.0f, 5.0f}).z, 23.0f);
    {
        LandscapeSampler brief;
        terrain->register_sampler(&brief, 0);
        EXPECT_EQ(terrain->manager().samplers().size(), 4u);
    }
    EXPECT_EQ(terrain->manager().samplers().size(), 3u) << "a sampler that goes leaves the list";
    terrain.reset();
    EXPECT_EQ(follows.registered_with, nullptr);
}

TEST_F(LandscapeTest, LandscapesWithoutUniqueDataShareTheirMaps) {
    write_heights(33, 33, [](int, int) { return 10; });
    const auto shared = parameters("");
    auto one = landscape(*shared);
    auto two = landscape(*shared);
    EXPECT_EQ(one->manager().heightmap_image(), two->manager().heightmap_image());
    const auto unique = parameters("unique_data=\"true\"");
    auto three = landscape(*unique);
    auto four = landscape(*unique);
    EXPECT_NE(three->manager().heightmap_image(), four->manager().heightmap_image());
}

}  // namespace
}  // namespace kvr::test
