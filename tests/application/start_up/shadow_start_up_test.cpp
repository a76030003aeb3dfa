// Shadows and post-processing through the engine's whole start-up: a level
// whose box casts its lamp's shadow on a plane, the context's
// post-processing file shading where the volumes counted, the scene
// configuration switching the post processor, and scripts changing its
// effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/application.h"
#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "platform/graphics/gl_device.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/graphics_layer.h"
#include "render/d3d9/shader_library.h"
#include "render/lighting/lighting_handlers.h"
#include "render/lighting/post_processor.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/model/triangle_normals.h"
#include "render/render_system.h"
#include "render/shadows/edges.h"
#include "render/shadows/shadow_caster.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_database.h"
#include "scene/scene_manager.h"
#include "support/record_bytes.h"
#include "support/scoped_environment.h"
#include "support/scoped_layer.h"
#include "utility/files/Archive.h"

namespace kvr {
namespace {

constexpr std::int32_t width = 640;
constexpr std::int32_t height = 480;
// Everything stands this far along x, so that the origin, where the
// casters themselves lie, is out of view.
constexpr float shift = 300.0f;

// A box from min to max at `at`, its faces wound outward, drawn plain
// white; with a shadow caster when asked.
Model* box(ObjectDatabase& database, const char* name, const Vector3& min, const Vector3& max,
           const Vector3& at, LightSet* lights, bool casts) {
    auto* model = new Model;
    model->set_name(script::idstring(name));
    BoundingVolume volume;
    volume.min = min;
    volume.max = max;
    volume.radius = std::max(max.length(), min.length());
    volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_local_position(at);
    database.add(model);
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;
    const float lo[3] = {min.x, min.y, min.z};
    const float hi[3] = {max.x, max.y, max.z};
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const auto first = static_cast<std::uint16_t>(vertices.size() / 6);
            for (int corner = 0; corner < 4; ++corner) {
                float p[3];
                p[axis] = side == 0 ? lo[axis] : hi[axis];
                p[(axis + 1) % 3] = (corner & 1) == 0 ? lo[(axis + 1) % 3] : hi[(axis + 1) % 3];
                p[(axis + 2) % 3] = (corner >> 1) == 0 ? lo[(axis + 2) % 3] : hi[(axis + 2) % 3];
                float n[3] = {0, 0, 0};
                n[axis] = side == 0 ? -1.0f : 1.0f;
                vertices.insert(vertices.end(), {p[0], p[1], p[2], n[0], n[1], n[2]});
            }
            const std::array<int, 6> order =
                side == 1 ? std::array<int, 6>{0, 1, 3, 0, 3, 2} : std::array<int, 6>{0, 3, 1, 0, 2, 3};
            for (const int i : order) indices.push_back(static_cast<std::uint16_t>(first + i));
        }
    }
    const std::string base = name;
    auto* geometry = new InterleavedArchiveGP;
    geometry->set_name(script::idstring(base + "_vertices"));
    geometry->set_vertices(
        {{StreamFormat::float3, StreamUsage::position}, {StreamFormat::float3, StreamUsage::normal}}, 24,
        vertices.data());
    database.add(geometry);
    auto* triangles = new TopologyArchiveIP;
    triangles->set_name(script::idstring(base + "_indices"));
    triangles->set_indices(primitive_triangle_list, indices);
    database.add(triangles);
    auto* material = new Material;
    material->set_name(script::idstring(base + "_material"));
    material->render_template = script::idstring("caster");
    database.add(material);
    auto* materials = new MaterialGroup;
    materials->set_name(script::idstring(base + "_materials"));
    materials->materials = {material};
    database.add(materials);
    std::vector<IndexedRenderAtom> groups(1);
    groups[0].render_layer = 1;
    groups[0].geometry = {geometry};
    groups[0].indices = triangles;
    groups[0].primitive_count = 12;
    groups[0].vertex_count = 24;
    model->set_groups(groups, materials, {0});
    model->set_light_set(lights);
    if (!casts) return model;

    // Split vertices: edges join triangles by their corners' positions.
    auto* edges = new Edges;
    edges->set_name(script::idstring(base + "_edges"));
    std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, std::size_t> open;
    auto position = [&](std::uint16_t v) {
        return std::array<float, 3>{vertices[v * 6u], vertices[v * 6u + 1], vertices[v * 6u + 2]};
    };
    for (std::uint32_t t = 0; t < indices.size() / 3; ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t a = indices[3 * t + k];
            const std::uint16_t b = indices[3 * t + (k + 1) % 3];
            // By value: minmax of temporaries answers references to them.
            const std::array<float, 3> pa = position(a), pb = position(b);
            const auto key = pb < pa ? std::pair{pb, pa} : std::pair{pa, pb};
            if (const auto found = open.find(key); found != open.end()) {
                edges->edges[found->second].second_triangle = t;
                open.erase(found);
            } else {
                open.emplace(key, edges->edges.size());
                edges->edges.push_back({t, t, a, b, 0});
            }
        }
    }
    EXPECT_TRUE(open.empty()) << name << ": an edge joins one face only";
    database.add(edges);
    auto* normals = new TriangleNormals(geometry, triangles);
    normals->set_name(script::idstring(base + "_normals"));
    database.add(normals);
    auto* caster = new ShadowCaster;
    caster->set_name(script::idstring(base + std::string(ShadowCaster::name_suffix)));
    caster->model = model;
    caster->edges = edges;
    caster->triangle_normals = normals;
    caster->geometry_producer = geometry;
    caster->index_producer = triangles;
    database.add(caster);
    return model;
}

std::string yard_file() {
    ObjectDatabase database;
    // Bright enough to light all it reaches fully.
    auto* lamp = new Light;
    lamp->set_name(script::idstring("lamp"));
    lamp->set_properties("omni");
    lamp->set_color({4.0f, 4.0f, 4.0f});
    lamp->set_far_range(1000.0f);
    // Its z axis points down: a shadow map looks along it.
    Matrix4 down;
    down.m[1][1] = -1.0f;
    down.m[2][2] = -1.0f;
    down.m[3][0] = shift + 40.0f;
    down.m[3][2] = 80.0f;
    lamp->set_local_transform(down);
    database.add(lamp);
    auto* lights = new LightSet;
    lights->set_name(script::idstring("LightSet:All Lights"));
    lights->lights = {lamp};
    database.add(lights);
    // Small enough that the lamp lights every corner fully.
    box(database, "ground", {-100, -100, -10}, {100, 100, 0}, {shift, 0, 0}, lights, false);
    box(database, "crate", {-10, -10, -10}, {10, 10, 10}, {shift, 0, 30}, lights, true);
    Archive out = test::growable_archive();
    database.save_content(out);
    return test::bytes_of(out);
}

// A lamp low over the ground, which nothing forward-lights: what light the
// ground gets comes from the deferred pass alone.
constexpr float court_lamp_range = 40.0f;
const Vector3 court_lamp{30.0f, 20.0f, 10.0f};

std::string court_file() {
    ObjectDatabase database;
    auto* lamp = new Light;
    lamp->set_name(script::idstring("lamp"));
    lamp->set_properties("omni");
    lamp->set_color({1.0f, 1.0f, 1.0f});
    lamp->set_far_range(court_lamp_range);
    lamp->set_local_position({shift + court_lamp.x, court_lamp.y, court_lamp.z});
    database.add(lamp);
    auto* lights = new LightSet;
    lights->set_name(script::idstring("LightSet:All Lights"));
    lights->lights = {lamp};
    database.add(lights);
    box(database, "ground", {-100, -100, -10}, {100, 100, 0}, {shift, 0, 0}, nullptr, false);
    Archive out = test::growable_archive();
    database.save_content(out);
    return test::bytes_of(out);
}

// The deferred pass's omni volume: a box 200 across, which the pass scales
// to the light's range.
std::string court_volumes_file() {
    ObjectDatabase file;
    auto* vertices = new InterleavedArchiveGP;
    vertices->set_name(script::idstring("volume_vertices"));
    std::vector<float> corners;
    for (int i = 0; i < 8; ++i)
        corners.insert(corners.end(),
                       {(i & 1) ? 100.0f : -100.0f, (i & 2) ? 100.0f : -100.0f, (i & 4) ? 100.0f : -100.0f});
    vertices->set_vertices({{StreamFormat::float3, StreamUsage::position}}, 8, corners.data());
    auto* triangles = new TopologyArchiveIP;
    triangles->set_name(script::idstring("volume_indices"));
    triangles->set_indices(primitive_triangle_list, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
    auto* material = new Material(script::idstring("volume"));
    auto* group = new MaterialGroup;
    group->materials = {material};
    auto* model = new Model;
    model->set_name(script::idstring("omni"));
    IndexedRenderAtom atom;
    atom.geometry = {vertices};
    atom.indices = triangles;
    atom.primitive_count = 12;
    atom.vertex_count = 8;
    model->set_groups({atom}, group, {0});
    file.add(vertices);
    file.add(triangles);
    file.add(material);
    file.add(group);
    file.add(model);
    Archive out = test::growable_archive();
    file.save_content(out);
    return test::bytes_of(out);
}

// Passes that fill the deferred surfaces as a scene would, for ground
// facing the camera 200 units below it: grey albedo, the view-space normal
// (0, 0, -1) and the view-space depth. Their squares are depth-tested and
// share the frame's depth buffer, so they stand at the combiner's depth,
// just in front of the ground, where the light volumes still pass.
std::string surface_shaders_file() {
    std::vector<std::unique_ptr<wd3d::D3DShaderPass>> passes;
    std::vector<std::unique_ptr<wd3d::D3DShader>> shaders;
    wd3d::D3DShaderLibrary library;
    library.set_name(script::idstring("surfaces"));
    for (const auto& [name, color] : {std::pair{"surface_albedo", "vec4(0.8, 0.8, 0.8, 1.0)"},
                                      std::pair{"surface_normal", "vec4(0.5, 0.5, 0.0, 1.0)"},
                                      std::pair{"surface_depth", "vec4(200.0, 0.0, 0.0, 1.0)"}}) {
        auto pass = std::make_unique<wd3d::D3DShaderPass>();
        pass->set_name(script::idstring(name));
        pass->vertex_source = R"(#version 330 core
uniform mat4 world_view_projection;
uniform float depth_clip_space;
in vec4 position;
void main() {
    vec4 at = world_view_projection * vec4(position.xyz, 1.0);
    gl_Position = vec4(at.xy / at.w, depth_clip_space * 2.0 - 1.0, 1.0);
}
)";
        pass->fragment_source =
            std::string("#version 330 core\nout vec4 pixel;\nvoid main() { pixel = ") + color + "; }\n";
        auto shader = std::make_unique<wd3d::D3DShader>();
        shader->set_name(script::idstring(name));
        shader->passes = {pass.get()};
        library.shaders.push_back(shader.get());
        passes.push_back(std::move(pass));
        shaders.push_back(std::move(shader));
    }
    Archive out = test::growable_archive();
    wd3d::write_shader_library(out, library);
    return test::bytes_of(out);
}

class ShadowStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    ShadowStartUp() {
        test::DataTree& tree = folder.tree;
        tree.write("Context.XML", "<context><compile scripts='false' xml='false'/></context>");
        tree.write("data/sb_templates/sb_render.xml", R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)");
        tree.write("data/settings/layers.xml", R"(<render_layers>
  <layer name="background" id="0"/><layer name="ambient" id="1"/><layer name="shadow_volume" id="5"/>
  <render_target name="shadow_depth" format="19" width="128" height="128"/>
</render_layers>)");
        // The world shades its shadows; the stage switches the processor off
        // while it draws.
        tree.write("data/settings/scenes.xml", R"(<scenes>
  <world pre_clear_flags="surface|depth|stencil">
    <viewport name="default"><post_processor name="main" active="true"/></viewport>
  </world>
  <scene name="stage" type="scene" pre_clear_flags="depth">
    <viewport name="default"><post_processor name="main" active="false"/></viewport>
  </scene>
</scenes>)");
        tree.write("data/templates.xml", R"(<render_templates>
  <template name="silhouette_shadow_volume"><technique name="default"><method stencil="volume"/></technique></template>
  <template name="cap_shadow_volume"><technique name="default"><method stencil="volume"/></technique></template>
  <template name="shadow_volume"><technique name="default"><method stencil="volume"/></technique></template>
  <template name="shadow_shade"><technique name="default"><method stencil="shadowed"/></technique></template>
  <template name="Tint"><technique name="default"><method/></technique></template>
  <template name="surface_albedo"><technique name="default"><method/></technique></template>
  <template name="surface_normal"><technique name="default"><method/></technique></template>
  <template name="surface_depth"><technique name="default"><method/></technique></template>
  <template name="deferred_omni"><technique name="default"><method/></technique></template>
  <template name="caster">
    <technique name="default"><method shader="GOURAUD"/></technique>
    <technique name="shadow_caster"><method shader="shadow_depth"/></technique>
  </template>
</render_templates>)");
        tree.write("data/shader/post_processor.xml",
                   R"(<post_processor name="main" layer="shadow_volume" effect="shadowed">
  <effect name="shadowed"><combiner render_template="shadow_shade"/></effect>
  <effect name="tinted"><combiner render_template="shadow_shade"/><combiner render_template="Tint"/></effect>
  <effect name="mapped">
    <render_target name="map" width="128" height="128" format="SHADOWMAP"/>
    <shadow_mapper dst="map"/><combiner render_template="shadow_shade"/>
  </effect>
  <effect name="lit">
    <render_target name="albedo" width="640" height="480" format="A8R8G8B8"/>
    <render_target name="normal" width="640" height="480" format="A8R8G8B8"/>
    <render_target name="depth" width="640" height="480" format="R32"/>
    <combiner dst="albedo" render_template="surface_albedo" depth="199"/>
    <combiner dst="normal" render_template="surface_normal" depth="199"/>
    <combiner dst="depth" render_template="surface_depth" depth="199"/>
    <deferred_shading dst="back_buffer" diffuse_texture="albedo" bump_normal_texture="normal"
                      self_illumination_texture="depth" omni_rt="deferred_omni"
                      geometry_file="/data/shader/volumes.torvan" omni_geometry="omni"/>
  </effect>
</post_processor>)");
        tree.write("data/shader/surfaces.torvan", surface_shaders_file());
        tree.write("data/shader/volumes.torvan", court_volumes_file());
        tree.write("data/scenes/court.torvan", court_file());
        tree.write("data/scenes/yard.torvan", yard_file());
    }

    // Runs the level with the crate cast by `method`; the script's lines.
    // `after` sees the engine once its frames ran, before it stops.
    std::string run(const std::string& method, const std::string& extra_frame_script = "",
                    const std::function<void(EngineApplication&)>& after = {}) {
        // No method: the scene as it was written, casting nothing.
        folder.tree.write("data/world/yard.xml",
                          "<level><load_scene file=\"\\data\\scenes\\" + scene_name + ".torvan\">" +
                              (method.empty() ? std::string()
                                              : "<object name=\"crate\" shadow_caster=\"" + method +
                                                    "\"/><default_shadow_light name=\"lamp\"/>") +
                              "</load_scene></level>");
        folder.tree.write("data/main.tsf", R"(import Application, Math, File, World, RenderCaps, stage;
object out, view, inset, frames;
say(text) { out.print(text, "\n"); }
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    Application.load_shader_config("/data/shader/surfaces.torvan");
    Application.load_render_templates("/data/templates.xml");
    World.load("/data/world/yard.xml");
    object camera := World.create_camera();
    camera.fov := 60;
    camera.local_pos := Math.Vector3(300, 0, 200);
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := camera;
    inset := Application.create_scene_viewport(0, 0, 0.1, 0.1);
    inset.camera := stage.create_camera();
    say("effect: " + Application.get_post_processor_effect_name("main"));
}
update(t, s) {
    frames := frames + 1;
)" + extra_frame_script + R"(
    if (frames = 3) {
        Application.quit();
    }
}
render() {
    Application.render("World", view);
    Application.render("stage", inset);
}
)");
        const std::string last_frame = (folder.tree.outside() / "last_frame.tga").string();
        std::filesystem::remove(last_frame);
        test::ScopedEnvironment writes{"TORVAN_LAST_FRAME", last_frame.c_str()};
        std::string printed;
        {
            EngineApplication engine(window);
            EXPECT_TRUE(engine.init());
            testing::internal::CaptureStdout();
            engine.run();
            printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(engine.script_stack_text(), "");
            if (after) after(engine);
        }
        read_frame(last_frame);
        return printed;
    }

    // The frame the graphics subsystem wrote when it stopped: an
    // uncompressed true-colour TGA.
    void read_frame(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        frame.assign(static_cast<std::size_t>(width) * height, 0);
        ASSERT_GT(bytes.size(), 18u) << "no last frame";
        const int pixel_bytes = bytes[16] / 8;
        ASSERT_EQ(bytes[12] | bytes[13] << 8, width);
        ASSERT_EQ(bytes[14] | bytes[15] << 8, height);
        const bool top_down = (bytes[17] & 0x20) != 0;
        const std::size_t first = 18u + bytes[0];
        ASSERT_GE(bytes.size(), first + static_cast<std::size_t>(width) * height * pixel_bytes);
        for (int row = 0; row < height; ++row) {
            const int stored = top_down ? row : height - 1 - row;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p =
                    &bytes[first + (static_cast<std::size_t>(stored) * width + x) * pixel_bytes];
                frame[static_cast<std::size_t>(row) * width + x] =
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
            }
        }
    }

    // The red channel at the point (shift + x, y) of the ground (z = 0),
    // seen by the camera 200 above (shift, 0).
    int red_at(float x, float y) const { return red_in(frame, x, y); }
    static int red_in(const std::vector<std::uint32_t>& pixels, float x, float y) {
        // The camera's 60 degrees across, rows from the top.
        const float half_width = 200.0f * 0.57735f;
        const float half_height = half_width * height / width;
        const int column = static_cast<int>((x / half_width + 1.0f) * width / 2.0f);
        const int row = static_cast<int>((1.0f - y / half_height) * height / 2.0f);
        return static_cast<int>((pixels[static_cast<std::size_t>(row * width + column)] >> 16) & 0xFF);
    }

    // The card draws for this test (Mesa's software rasteriser).
    test::ScopedLayer<platform::GraphicsLayer> card{platform::install_graphics_layer,
                                                    &platform::gl_graphics_layer()};
    std::vector<std::uint32_t> frame;
    // The scene file the level loads.
    std::string scene_name = "yard";
};

TEST_F(ShadowStartUp, TheBoxCastsTheLampsShadowOnTheGroundByEitherMethod) {
    for (const char* method : {"silhouette", "shader"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(run(method), "effect: shadowed\n");
        // The lamp stands at x 40 over the box at the origin: the shadow
        // falls towards -x; the box's top, the ground beside the shadow and
        // the ground towards the lamp stay lit.
        const int beside = red_at(-35, 60);
        EXPECT_GT(beside, 0x40);
        EXPECT_LT(red_at(-35, 0), beside * 3 / 4);
        EXPECT_GT(red_at(0, 0), beside) << "the box's top";
        EXPECT_GT(red_at(35, 0), beside);
    }
}

TEST_F(ShadowStartUp, ScriptsChangeThePostProcessorsEffect) {
    const std::string printed = run("shader", R"(
    if (frames = 1) {
        say("made: " + (Application.set_post_processor_effect("main", "tinted") = void) + " "
            + Application.get_post_processor_effect_name("main"));
        say("unknown: " + (Application.set_post_processor_effect("main", "none") = void) + " "
            + Application.get_post_processor_effect_name("main") + "; no processor: "
            + Application.get_post_processor_effect_name("other"));
    })");
    EXPECT_EQ(printed, "effect: shadowed\nmade: false tinted\nunknown: true tinted; no processor: \n");
    // The tint warms the whole ground, the shadow stays darker.
    const std::uint32_t ground = frame[static_cast<std::size_t>(height / 2 * width + width - 60)];
    EXPECT_GT(static_cast<int>(ground >> 16 & 0xFF), static_cast<int>(ground & 0xFF) + 0x20) << "a warm tint";
    EXPECT_LT(red_at(-35, 0), red_at(-35, 60) - 0x10);
}

TEST_F(ShadowStartUp, AnEffectsShadowMapHoldsTheCastersDepthsSeenFromTheShadowLight) {
    std::vector<float> map;
    Matrix4 light_matrix;
    const std::string printed = run(
        "shader", R"(
    if (frames = 1) {
        say("depth textures: " + RenderCaps.ati_depth_texture_24 + ", null colour target: "
            + RenderCaps.nv_shadow_buffer_null_render_target);
        Application.set_post_processor_effect("main", "mapped");
    })",
        [&](EngineApplication& engine) {
            auto* processor = dynamic_cast<tg::PostProcessor*>(
                engine.application().post_processor(script::idstring("main")));
            ASSERT_NE(processor, nullptr);
            const tg::EffectDefinition* mapped = processor->generator().effect(script::idstring("mapped"));
            ASSERT_NE(mapped, nullptr);
            auto* device = dynamic_cast<wd3d::D3DRenderDevice*>(RenderSystem::current_device());
            ASSERT_NE(device, nullptr);
            map.resize(128 * 128);
            ASSERT_TRUE(device->read_render_target(mapped->own_targets[0].get(), map.data()));
            SceneManager* scene =
                tg::lighting_handlers().world_scene ? tg::lighting_handlers().world_scene() : nullptr;
            ASSERT_NE(scene, nullptr);
            ASSERT_NE(scene->global_shadow_caster(), nullptr);
            light_matrix = scene->global_shadow_caster()->shadow_projection();
        });
    // The card's capabilities reach the scripts and the mapper: the map is
    // a depth texture, drawn as the depth surface.
    EXPECT_EQ(printed, "effect: shadowed\ndepth textures: true, null colour target: true\n");
    ASSERT_EQ(map.size(), 128u * 128u);
    // Where the lamp's matrix puts the crate's top, the map holds the depth
    // it gives it; the ground, which casts nothing, stays cleared to far.
    const auto depth_at = [&](const Vector3& world, float& expected) {
        const Vector3 p = Vector3::transform(world, light_matrix);
        EXPECT_LT(std::fabs(p.x), 1.0f);
        EXPECT_LT(std::fabs(p.y), 1.0f);
        expected = p.z;
        const int column = std::clamp(static_cast<int>((p.x + 1.0f) * 64.0f), 0, 127);
        const int row = std::clamp(static_cast<int>((1.0f - p.y) * 64.0f), 0, 127);
        return map[static_cast<std::size_t>(row * 128 + column)];
    };
    float crate_expected = 0.0f;
    float ground_expected = 0.0f;
    const float crate = depth_at({shift, 0, 40}, crate_expected);
    const float ground = depth_at({shift - 60, 60, 0}, ground_expected);
    EXPECT_NEAR(crate, crate_expected, 2e-3f);
    EXPECT_LT(crate_expected, ground_expected);
    EXPECT_EQ(ground, 1.0f);
}

TEST_F(ShadowStartUp, AnEffectsDeferredPassLightsTheGroundWithinTheOmniLightsReach) {
    scene_name = "court";
    EXPECT_EQ(run(""), "effect: shadowed\n");
    // Nothing forward-lights the ground: without the pass it stays as dark.
    const std::vector<std::uint32_t> unlit = frame;
    const auto red_unlit = [&](float x, float y) { return red_in(unlit, x, y); };
    EXPECT_EQ(run("", R"(
    if (frames = 1) {
        Application.set_post_processor_effect("main", "lit");
    })"),
              "effect: shadowed\n");
    // Grey 0.8 lit by the lamp facing the ground, fading to nothing at its
    // range; added to what the ground was.
    const auto expected = [](float x, float y) {
        const Vector3 to_light = court_lamp - Vector3{x, y, 0.0f};
        const float d = to_light.length();
        return 255.0f * 0.8f * (to_light.z / d) * std::max(1.0f - d / court_lamp_range, 0.0f);
    };
    const std::pair<float, float> points[] = {{30, 20},   {40, 20}, {30, 35}, {10, 15},
                                              {-30, -20}, {75, 20}, {30, -30}};
    for (const auto& [x, y] : points) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        EXPECT_NEAR(static_cast<float>(red_at(x, y) - red_unlit(x, y)), expected(x, y), 12.0f);
    }
    EXPECT_GT(red_at(30, 20) - red_unlit(30, 20), 0x80) << "the footprint's centre";
}

}  // namespace
}  // namespace kvr
