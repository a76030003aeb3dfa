// The lightmap libraries through the engine's whole start-up: scripts reach
// "RadiosityGenerator" and "LightmapManager", a level change empties the
// manager, and a room of two boxes (a floor under an emitting lamp) baked
// on the card with the demo's radiosity shaders loads its lightmaps back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "application/application.h"
#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "platform/graphics/gl_device.h"
#include "render/atlas_sub_texture.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/graphics_layer.h"
#include "render/image_test_support.h"
#include "render/lighting/lightmap_manager.h"
#include "render/lighting/lightmap_subsystem.h"
#include "render/lighting/radiosity_card_support.h"
#include "render/material.h"
#include "scene/object_database.h"
#include "script/subsystems.h"
#include "support/scoped_environment.h"
#include "support/scoped_layer.h"

namespace kvr {
namespace {

const std::filesystem::path lightmap_shaders = TORVAN_TEST_DATA "/../../demo/data/shader/radiosity";

// A box from low to high, each face a quad seen counter-clockwise from
// outside; its lightmap coordinates (the first set) give face f (x-, x+,
// y-, y+, z-, z+) the cell (f % 3, f / 3) of a 3 x 2 grid over [0, 1],
// with u along the face's first axis.
void add_lit_box(ObjectDatabase& database, const char* name, Vector3 low, Vector3 high) {
    const float lo[3] = {low.x, low.y, low.z};
    const float hi[3] = {high.x, high.y, high.z};
    std::vector<float> corners;
    std::vector<std::uint16_t> triangles;
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const bool positive = face % 2 == 1;
        // (u, v, n) right-handed for the positive faces; u and v swap for
        // the negative ones.
        int u = (axis + 1) % 3;
        int v = (axis + 2) % 3;
        if (!positive) std::swap(u, v);
        const auto base = static_cast<std::uint16_t>(corners.size() / 8);
        for (const auto& [tu, tv] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
            float p[3];
            for (int k = 0; k < 3; ++k) p[k] = lo[k];
            p[axis] = positive ? hi[axis] : lo[axis];
            p[u] = tu == 0 ? lo[u] : hi[u];
            p[v] = tv == 0 ? lo[v] : hi[v];
            float n[3] = {0, 0, 0};
            n[axis] = positive ? 1.0f : -1.0f;
            const float s = (static_cast<float>(face % 3) + static_cast<float>(tu)) / 3.0f;
            const float t = (static_cast<float>(face / 3) + static_cast<float>(tv)) / 2.0f;
            corners.insert(corners.end(), {p[0], p[1], p[2], n[0], n[1], n[2], s, t});
        }
        for (const int i : {0, 1, 2, 0, 2, 3}) triangles.push_back(static_cast<std::uint16_t>(base + i));
    }
    const std::string base = name;
    auto* vertices = new InterleavedArchiveGP;
    vertices->set_name(script::idstring(base + "_vertices"));
    vertices->set_vertices({{StreamFormat::float3, StreamUsage::position},
                            {StreamFormat::float3, StreamUsage::normal},
                            {StreamFormat::float2, StreamUsage::texcoord0}},
                           24, corners.data());
    database.add(vertices);
    auto* indices = new TopologyArchiveIP;
    indices->set_name(script::idstring(base + "_indices"));
    indices->set_indices(primitive_triangle_list, triangles);
    database.add(indices);
    auto* material = new Material;
    material->set_name(script::idstring(base + "_material"));
    material->render_template = script::idstring("GOURAUD");
    database.add(material);
    auto* materials = new MaterialGroup;
    materials->set_name(script::idstring(base + "_materials"));
    materials->materials = {material};
    database.add(materials);
    auto* model = new Model;
    model->set_name(script::idstring(name));
    BoundingVolume volume;
    volume.min = low;
    volume.max = high;
    volume.radius = (high - low).length();
    volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    std::vector<IndexedRenderAtom> groups(1);
    groups[0].render_layer = 1;
    groups[0].geometry = {vertices};
    groups[0].indices = indices;
    groups[0].primitive_count = 12;
    groups[0].vertex_count = 24;
    model->set_groups(groups, materials, {0});
    database.add(model);
}

std::string room_file() {
    ObjectDatabase database;
    add_lit_box(database, "floor", {0, 0, -4}, {40, 40, 0});
    add_lit_box(database, "lamp", {0, 0, 30}, {40, 40, 34});
    Archive out = test::growable_archive();
    database.save_content(out);
    return test::bytes_of(out);
}

class LightmapStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    LightmapStartUp() { write_world_scene(); }
};

TEST_F(LightmapStartUp, ScriptsReachTheGeneratorAndTheManager) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, File, RadiosityGenerator, LightmapManager;
object out;
say(text) { out.print(text, "\n"); }
init() {
    out := File.open("/console/out", "w");
    RadiosityGenerator.set_renderer("hemicube");
    RadiosityGenerator.set_render_resolution(64);
    say("patches: " + RadiosityGenerator.num_patches() + ", last " + RadiosityGenerator.end_patch());
    if (LightmapManager.allocate_lightmaps(false)) {
        say("allocated " + RadiosityGenerator.num_models());
    }
    LightmapManager.save("/maps", 0);
}
update(t, s) { Application.quit(); }
render() { }
)tsf");
    folder.tree.directory("maps");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "patches: 0, last -1\nallocated 0\n");
    EXPECT_EQ(engine.script_stack_text(), "");
    EXPECT_EQ(folder.tree.read("maps/lightmap_positions.xml"), "<lightmaps>\n</lightmaps>\n\r\n");
}

TEST_F(LightmapStartUp, ALevelBakedOnTheCardLoadsItsLightmapsBack) {
    test::ScopedLayer<platform::GraphicsLayer> card{platform::install_graphics_layer,
                                                    &platform::gl_graphics_layer()};
    test::DataTree& tree = folder.tree;
    tree.write("data/shader/radiosity.torvan", test::radiosity_library_bytes(lightmap_shaders));
    for (const char* name : {"radiosity_templates.xml", "radiosity_effects.xml"})
        tree.write(std::string("data/shader/") + name, test::host_file_text(lightmap_shaders / name));
    tree.write("data/world/room.torvan", room_file());
    write_level("room", R"(<level><load_scene file="/data/world/room.torvan"/></level>)");
    tree.write("data/settings/layers.xml",
               R"(<render_layers><layer name="ambient" id="1"/></render_layers>)");
    tree.directory("maps");
    tree.write("data/main.tsf", R"tsf(import Application, File, World, RadiosityGenerator, LightmapManager;
object out;
say(text) { out.print(text, "\n"); }
register() {
    LightmapManager.add_model(0, World.get_object("floor"), 0, 24, 16, 0.8, 0, false);
    LightmapManager.add_model(1, World.get_object("lamp"), 0, 12, 8, 0.8, 1, false);
}
init() {
    out := File.open("/console/out", "w");
    Application.load_shader_config("/data/shader/radiosity.torvan");
    Application.load_render_templates("/data/shader/radiosity_templates.xml");
    World.load("/data/world/room.xml");
}
update(t, s) {
    RadiosityGenerator.load_texture_generator("/data/shader/radiosity_effects.xml");
    RadiosityGenerator.set_effect("accumulator", "accumulator");
    RadiosityGenerator.set_effect("lightmap_developer", "lightmap_developer");
    RadiosityGenerator.set_renderer("hemicube");
    RadiosityGenerator.set_render_resolution(16);
    register();
    say("allocated: " + LightmapManager.allocate_lightmaps(true) + ", patches " + RadiosityGenerator.num_patches());
    RadiosityGenerator.render_patch(0, RadiosityGenerator.num_patches(), 0);
    RadiosityGenerator.develop_lightmaps("");
    LightmapManager.save("/maps", 1);
    LightmapManager.hard_reset();
    register();
    LightmapManager.load("/maps");
    Application.quit();
}
render() { }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "allocated: true, patches 480\n");
    EXPECT_EQ(engine.script_stack_text(), "");
    EXPECT_EQ(tree.read("maps/lightmap_positions.xml"),
              "<lightmaps>\n\t<lightmap name=\"0_floor\" position=\"0 0 0\"/>\n"
              "\t<lightmap name=\"1_lamp\" position=\"0 0 0\"/>\n</lightmaps>\n\r\n");
    // The red of the floor's top face (the grid's cell (2, 1), 8 x 8
    // texels): brightest under the lamp's middle, falling off towards its
    // corners.
    const std::string floor = tree.read("maps/0_floor.tga");
    ASSERT_GE(floor.size(), 18u + 24u * 16u * 4u);
    const auto red_in = [&](std::size_t cell, std::size_t column, std::size_t row) {
        const std::size_t texel = 24u * (8u * (cell / 3u) + row) + 8u * (cell % 3u) + column;
        return static_cast<int>(static_cast<unsigned char>(floor[18u + texel * 4u + 2u]));
    };
    const auto red = [&](std::size_t column, std::size_t row) { return red_in(5, column, row); };
    EXPECT_GT(red(4, 4), 60);
    for (const auto& [column, row] : {std::pair<std::size_t, std::size_t>{0, 0}, {7, 0}, {0, 7}, {7, 7}})
        EXPECT_LT(red(column, row), red(4, 4) - 20) << column << ", " << row;
    // Its bottom face (cell (1, 1)) faces away from the lamp: no light.
    EXPECT_EQ(red_in(4, 4, 4), 0);
    const auto* lightmaps = engine.application().subsystems().find<LightmapSubsystem>();
    ASSERT_TRUE(lightmaps != nullptr && lightmaps->manager() != nullptr);
    ASSERT_EQ(lightmaps->manager()->lightmaps().size(), 2u);
    for (const auto& record : lightmaps->manager()->lightmaps())
        EXPECT_NE(record->texture, nullptr) << record->name();
}

// A level whose lightmaps a texture set keeps on an atlas page: the floor's
// loads as the page's region with its placement, which its shaders read;
// the lamp's, listed nowhere, from its own image in the folder.
TEST_F(LightmapStartUp, ALightmapStoredInAnAtlasLoadsWithItsPlacement) {
    test::DataTree& tree = folder.tree;
    tree.write("data/world/room.torvan", room_file());
    write_level("room", R"(<level><load_scene file="/data/world/room.torvan"/></level>)");
    tree.write("data/textures/room_maps/tdb_texture_set.xml",
               "<texture_set name='room_maps'><atlas name='room_page'>"
               "<texture name='0_floor' uv_offset='0.5 0' uv_scale='0.5 0.25'/></atlas></texture_set>");
    const std::string image = test::tga_image(8, 8, [](int, int) { return 0xFF406080u; });
    tree.write("data/textures/room_maps/room_page.tga", image);
    tree.write("data/settings/room_scope.xml",
               "<texture_scope><texture_set name='room_maps'/></texture_scope>");
    tree.write("maps/1_lamp.tga", image);
    tree.write("data/main.tsf", R"tsf(import Application, World, LightmapManager;
init() { World.load("/data/world/room.xml"); }
// Once the level is in: its scope, then its lightmaps.
update(t, s) {
    Application.add_to_dynamic_texture_scope("/data/settings/room_scope.xml");
    LightmapManager.add_model(0, World.get_object("floor"), 0, 24, 16, 0.8, 0, false);
    LightmapManager.add_model(1, World.get_object("lamp"), 0, 12, 8, 0.8, 1, false);
    LightmapManager.load("/maps");
    Application.quit();
}
render() { }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    engine.run();
    EXPECT_EQ(engine.script_stack_text(), "");
    const auto* lightmaps = engine.application().subsystems().find<LightmapSubsystem>();
    ASSERT_TRUE(lightmaps != nullptr && lightmaps->manager() != nullptr);
    ASSERT_EQ(lightmaps->manager()->lightmaps().size(), 2u);
    LightmapManager::Lightmap& floor = *lightmaps->manager()->lightmaps()[0];
    const auto* region = dynamic_cast<const AtlasSubTexture*>(floor.texture);
    ASSERT_NE(region, nullptr) << "the floor's lightmap is the atlas page's region";
    ASSERT_NE(region->page(), nullptr);
    EXPECT_EQ(region->page()->name, script::idstring("room_page"));
    EXPECT_EQ(region->page()->format().width, 8);
    EXPECT_FLOAT_EQ(floor.uv_offset.x, 0.5f);
    EXPECT_FLOAT_EQ(floor.uv_offset.y, 0.0f);
    EXPECT_FLOAT_EQ(floor.uv_scale.x, 0.5f);
    EXPECT_FLOAT_EQ(floor.uv_scale.y, 0.25f);
    EXPECT_EQ(floor.shader_parameters.vector_value(script::idstring("lightmap_scale")),
              (Vector3{0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(floor.shader_parameters.vector_value(script::idstring("lightmap_offset")),
              (Vector3{0.5f, 0.0f, 0.0f}));
    const LightmapManager::Lightmap& lamp = *lightmaps->manager()->lightmaps()[1];
    ASSERT_NE(lamp.texture, nullptr);
    EXPECT_EQ(dynamic_cast<const AtlasSubTexture*>(lamp.texture), nullptr) << "an image of its own";
    EXPECT_FLOAT_EQ(lamp.uv_scale.x, 1.0f);
    EXPECT_FLOAT_EQ(lamp.uv_scale.y, 1.0f);
}

}  // namespace
}  // namespace kvr