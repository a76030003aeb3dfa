// demo_scene_writer FOLDER
// demo_scene_writer --model box|cylinder|sphere FILE.torvan [options]
// demo_scene_writer --clip FILE.mkv
// demo_scene_writer --intro FILE.mkv
// demo_scene_writer --shaders GLSL_FOLDER FILE.torvan
//
// The first form writes the demo's scene archives into FOLDER. The second
// writes one model file, a box, an upright cylinder or a sphere with normals
// and texture coordinates, for a user's data folder (docs/first_game.md).
//
// FOLDER/gallery.torvan is the object archive of the demo's scene "gallery"
// (demo/data/scenes/): a crane whose arm a key-framed position
// swings up over four seconds, a spot light in the light set of all lights,
// a camera, the model "panel" in front of the demo's camera (three quads drawn with the materials
// "wood", "slate", "wood"; wood's diffuse image "wood" is not in the demo, so
// the engine warns and makes the checker board for it, which the quads' "GOURAUD"
// does not draw: they are white), and after them one object of every other class that archives
// hold, in the order the libraries registered them. The engine's own writer
// saves it, so loading it in the demo shows that the running engine knows
// every class that archives may hold; ctest writes it again into the build
// folder and compares (test demo_scene), so the file keeps up with the
// classes as they come.
//
// It also writes FOLDER/yard.torvan, the scene of the demo's world level
// (demo/data/world/yard.xml): a flat ground open under a pond's surface, a grass verge and three
// crates above the ground, boxes
// with normals and texture coordinates that the level's bodies are made of,
// lit by the yard's three lights (a sun, an omni lamp, a spot), each crate
// with its shadow caster "<crate>.ShadowCaster" (edge list and face
// normals); and
// FOLDER/barrel.torvan, the model file of the demo's unit type "barrel" (a
// root and an upright box "drum" that its body is made of, with its shadow
// caster). With a second folder it writes there the yard's textures, in each
// block-compressed format, and its height map (demo/data/textures/). It also writes
// FOLDER/wall.torvan, the model file of the unit type "wall" (a root and a
// narrow upright box "slab", which the unit's scene model names as its
// occluder); FOLDER/banner.torvan, the model file of the unit type "banner"
// (a root and a cloth of 6 x 5 vertices hanging from its top row, which its
// colours pin); and FOLDER/road.torvan, the model file of the unit type
// "road" (a root, a strip of 12 x 2 vertices that its merge patch lays onto
// what lies below, and a hump whose fixed body lies under the strip's
// middle). FOLDER/reacher.torvan is the model file of the unit type
// "reacher": a root, an arm of a shoulder, an elbow and a hand (a crate-wood
// box) along x, and a post beside it whose box the hand reaches for; and
// FOLDER/walker.torvan, the model file of the unit type "walker" (a root at
// its feet, an upright box "figure" standing on it, with its shadow
// caster, a box "head" on the figure, longer towards its face, and a leg of
// thigh, calf and foot beside it); FOLDER/cart.torvan, the model file of the
// unit type "cart" (a root, a low box "chassis" that its body is made of,
// and four wheels that its vehicle places); FOLDER/ramp.torvan, a slab that
// the level tilts into a ramp; FOLDER/pulse_panel.torvan, a sign in the back
// of the yard drawn with the "Pulse" shader; FOLDER/sky.torvan,
// the white panel that lights the yard's lightmap bake. The yard's ground
// boxes and crates carry lightmap coordinates in their set texcoord3.
//
// The --shaders form writes the one-pass shaders of a folder of GLSL pairs
// as a shader library (the demo's radiosity shaders:
// demo/data/shader/radiosity.torvan).
//
// Exits 0 once written, 1 on an error (printed), 2 on wrong usage.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "animation/value_controllers.h"
#include "application/start_up.h"
#include "platform/system/install_system.h"
#include "platform/video/clip_writer.h"
#include "render/d3d9/shader_library.h"
#include "render/general_image_parser.h"
#include "render/image.h"
#include "render/material.h"
#include "render/model/geometry.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/model/triangle_normals.h"
#include "render/shadows/edges.h"
#include "render/shadows/shadow_caster.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "shape_model.h"
#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/number_text.h"

namespace {

using namespace kvr;

template <class T>
T* adopt(ObjectDatabase& database, T* object, const char* name, std::set<std::uint32_t>& held) {
    object->set_name(script::idstring(name));
    database.add(object);
    held.insert(T::class_id);
    return object;
}

template <class T>
T* named(ObjectDatabase& database, const char* name, std::set<std::uint32_t>& held) {
    return adopt(database, new T, name, held);
}

void write(const std::filesystem::path& folder) {
    ObjectDatabase database;
    std::set<std::uint32_t> held;

    auto* swing = named<LinearVector3Controller>(database, "swing", held);
    swing->set_key(0.0f, {0.0f, 0.0f, 0.0f});
    swing->set_key(4.0f, {0.0f, 8.0f, 4.0f});
    auto* crane = named<Object3D>(database, "crane", held);
    auto* arm = named<Object3D>(database, "arm", held);
    arm->set_parent(crane);
    arm->set_controller(channel_number::position, swing);

    auto* lamp = named<Light>(database, "lamp", held);
    lamp->set_properties("spot");
    lamp->set_color({1.0f, 0.9f, 0.7f});
    lamp->set_far_range(60.0f);
    lamp->set_local_position({0.0f, 12.0f, -6.0f});
    auto* lights = named<LightSet>(database, "LightSet:All Lights", held);
    lights->lights.push_back(lamp);

    auto* lens = named<Camera>(database, "lens", held);
    lens->set_fov(45.0f);
    lens->set_local_position({0.0f, 4.0f, -20.0f});

    auto* image = adopt(database, new GeneralImageParser("wood"), "wood_image", held);
    auto* wood_texture = adopt(database, new SimpleTexture(image), "wood", held);
    wood_texture->Texture::name = script::idstring("wood");
    auto* wood = named<Material>(database, "wood", held);
    wood->render_template = script::idstring("GOURAUD");
    wood->textures[Material::diffuse_texture] = wood_texture;
    auto* slate = named<Material>(database, "slate", held);
    slate->render_template = script::idstring("GOURAUD");
    auto* materials = named<MaterialGroup>(database, "panel_materials", held);
    materials->materials = {wood, slate};
    std::vector<float> positions;
    std::vector<std::uint16_t> indices;
    for (int q = 0; q < 3; ++q) {
        const float x = static_cast<float>(2 * q - 3);
        for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}})
            positions.insert(positions.end(), {x + dx, dy, 0.0f});
        for (const int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(4 * q + i));
    }
    auto* vertices = named<InterleavedArchiveGP>(database, "panel_vertices", held);
    vertices->set_vertices({{StreamFormat::float3, StreamUsage::position}}, 12, positions.data());
    auto* triangles = named<TopologyArchiveIP>(database, "panel_indices", held);
    triangles->set_indices(primitive_triangle_list, indices);
    auto* panel = named<Model>(database, "panel", held);
    std::vector<IndexedRenderAtom> groups(3);
    for (int q = 0; q < 3; ++q) {
        IndexedRenderAtom& group = groups[static_cast<std::size_t>(q)];
        group.render_layer = 1;
        group.geometry = {vertices};
        group.indices = triangles;
        group.first_vertex = 4 * q;
        group.primitive_count = 2;
        group.first_index = 6 * q;
        group.vertex_count = 4;
    }
    panel->set_groups(groups, materials, {0, 1, 0});
    BoundingVolume volume;
    volume.min = {-3.0f, 0.0f, 0.0f};
    volume.max = {2.0f, 1.0f, 0.0f};
    volume.radius = 2.6f;
    volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    panel->set_bounding_volume(volume);
    // Before the stage's camera, which looks down -z from z = -10.
    panel->set_local_position({0.0f, 1.0f, -30.0f});
    panel->set_parent(crane);

    for (const Registry::Entry& entry : start_up().entries()) {
        if (entry.create == nullptr || !held.insert(entry.class_id).second) continue;
        database.add(entry.create());
    }

    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("gallery.torvan", "w");
    database.save_content(out);
}

// The three images of the yard, one in each block-compressed format: the
// ground's tiles (DXT1), the crates' planks (DXT3) and the barrels' painted
// staves (DXT5), 64 x 64 with their mip chains down to 4 x 4.
constexpr std::int32_t texture_side = 64;

struct Rgba {
    int r, g, b, a;
};

std::uint16_t to_565(const Rgba& c) {
    return static_cast<std::uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
}

Rgba from_565(std::uint16_t v) {
    return {((v >> 11) & 31) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31, 255};
}

void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One 4 x 4 block's colours: the ends of the block's colour box, every
// pixel the nearest of the four colours between them.
void encode_color_block(const Rgba (&block)[16], std::vector<std::uint8_t>& out) {
    Rgba low{255, 255, 255, 255};
    Rgba high{0, 0, 0, 255};
    for (const Rgba& c : block) {
        low = {std::min(low.r, c.r), std::min(low.g, c.g), std::min(low.b, c.b), 255};
        high = {std::max(high.r, c.r), std::max(high.g, c.g), std::max(high.b, c.b), 255};
    }
    std::uint16_t c0 = to_565(high);
    std::uint16_t c1 = to_565(low);
    if (c0 < c1) std::swap(c0, c1);
    const Rgba e0 = from_565(c0);
    const Rgba e1 = from_565(c1);
    const Rgba palette[4] = {e0, e1, {(2 * e0.r + e1.r) / 3, (2 * e0.g + e1.g) / 3, (2 * e0.b + e1.b) / 3, 255},
                             {(e0.r + 2 * e1.r) / 3, (e0.g + 2 * e1.g) / 3, (e0.b + 2 * e1.b) / 3, 255}};
    std::uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        int best_distance = 1 << 30;
        // Equal ends: every index 0 (three-colour mode is never entered).
        for (int k = 0; k < (c0 == c1 ? 1 : 4); ++k) {
            const int dr = block[i].r - palette[k].r, dg = block[i].g - palette[k].g, db = block[i].b - palette[k].b;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < best_distance) {
                best_distance = distance;
                best = k;
            }
        }
        indices |= static_cast<std::uint32_t>(best) << (2 * i);
    }
    put(out, c0, 2);
    put(out, c1, 2);
    put(out, indices, 4);
}

void encode_alpha_block(const Rgba (&block)[16], std::int32_t code, std::vector<std::uint8_t>& out) {
    if (code == format_dxt3) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint64_t>(block[i].a >> 4) << (4 * i);
        put(out, static_cast<std::uint32_t>(bits), 4);
        put(out, static_cast<std::uint32_t>(bits >> 32), 4);
        return;
    }
    // Eight alphas between the block's highest and lowest.
    int high = 0;
    int low = 255;
    for (const Rgba& c : block) {
        high = std::max(high, c.a);
        low = std::min(low, c.a);
    }
    if (high == low) low = std::max(high - 1, 0), high = std::max(high, 1);
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        // Indices 0 and 1 are the ends, 2-7 the steps from high to low.
        const int step = (high - block[i].a) * 7 / std::max(high - low, 1);
        const int index = step == 0 ? 0 : step >= 7 ? 1 : step + 1;
        bits |= static_cast<std::uint64_t>(index) << (3 * i);
    }
    out.push_back(static_cast<std::uint8_t>(high));
    out.push_back(static_cast<std::uint8_t>(low));
    for (int i = 0; i < 6; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A DDS file of the picture (a function of x, y in 0..1) in the format,
// with every level down to 4 x 4 drawn anew at its size.
std::string dds_file(std::int32_t code, const std::function<Rgba(float, float)>& picture) {
    const char* fourcc = code == format_dxt1 ? "DXT1" : code == format_dxt3 ? "DXT3" : "DXT5";
    const std::uint32_t block_bytes = code == format_dxt1 ? 8 : 16;
    std::vector<std::uint8_t> out;
    int levels = 0;
    for (int size = texture_side; size >= 4; size /= 2) ++levels;
    put(out, 0x20534444, 4);
    put(out, 124, 4);
    // Caps, height, width, pixel format, linear size, mip count.
    put(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000, 4);
    put(out, texture_side, 4);
    put(out, texture_side, 4);
    put(out, (texture_side / 4) * (texture_side / 4) * block_bytes, 4);
    put(out, 0, 4);
    put(out, static_cast<std::uint32_t>(levels), 4);
    for (int i = 0; i < 11; ++i) put(out, 0, 4);
    put(out, 32, 4);
    put(out, 0x4, 4);
    out.insert(out.end(), fourcc, fourcc + 4);
    for (int i = 0; i < 5; ++i) put(out, 0, 4);
    // A texture with mip levels.
    put(out, 0x1000 | 0x400000 | 0x8, 4);
    for (int i = 0; i < 4; ++i) put(out, 0, 4);
    for (int size = texture_side; size >= 4; size /= 2) {
        for (int by = 0; by < size; by += 4) {
            for (int bx = 0; bx < size; bx += 4) {
                Rgba block[16];
                for (int i = 0; i < 16; ++i) {
                    const float u = (static_cast<float>(bx + i % 4) + 0.5f) / static_cast<float>(size);
                    const float v = (static_cast<float>(by + i / 4) + 0.5f) / static_cast<float>(size);
                    block[i] = picture(u, v);
                }
                if (code != format_dxt1) encode_alpha_block(block, code, out);
                encode_color_block(block, out);
            }
        }
    }
    return {out.begin(), out.end()};
}

int clamp_byte(float value) { return std::clamp(static_cast<int>(value), 0, 255); }

// A small hash of a cell, 0..1, for the pictures' variation.
float grain(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

void write_textures(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    auto save = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    // Flag stones of greens and browns with dark joints.
    save("yard_ground.dds", dds_file(format_dxt1, [](float u, float v) {
        const int tx = static_cast<int>(u * 4.0f);
        const int ty = static_cast<int>(v * 4.0f);
        const float fx = u * 4.0f - static_cast<float>(tx);
        const float fy = v * 4.0f - static_cast<float>(ty);
        if (fx < 0.06f || fy < 0.06f) return Rgba{50, 45, 40, 255};
        const float g = grain(tx, ty);
        const float fine = grain(static_cast<int>(u * 64.0f), static_cast<int>(v * 64.0f)) * 30.0f;
        return Rgba{clamp_byte(90 + 60 * g + fine), clamp_byte(110 + 40 * (1 - g) + fine), clamp_byte(60 + fine), 255};
    }));
    // Planks of a wooden crate inside a darker frame.
    save("yard_crate.dds", dds_file(format_dxt3, [](float u, float v) {
        if (u < 0.1f || u > 0.9f || v < 0.1f || v > 0.9f) return Rgba{110, 70, 30, 255};
        const int plank = static_cast<int>(v * 5.0f);
        const float stripes = 12.0f * std::sin(u * 40.0f + static_cast<float>(plank) * 2.0f);
        const float g = grain(plank, 7) * 40.0f;
        return Rgba{clamp_byte(190 + stripes + g), clamp_byte(140 + stripes + g * 0.6f), clamp_byte(70 + g * 0.3f), 255};
    }));
    // Ripples of blue water.
    save("yard_water.dds", dds_file(format_dxt1, [](float u, float v) {
        const float ripple = 18.0f * std::sin(u * 25.0f + 6.0f * std::sin(v * 9.0f)) + 12.0f * grain(static_cast<int>(u * 32.0f), static_cast<int>(v * 32.0f));
        return Rgba{clamp_byte(40 + ripple * 0.5f), clamp_byte(90 + ripple), clamp_byte(170 + ripple), 255};
    }));
    // 32-bit TGAs, top row first, of pixel(column, row) = (B, G, R, A).
    const auto tga = [&](const char* name, int size, const std::function<Rgba(int, int)>& pixel) {
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = bytes[14] = static_cast<char>(size);
        bytes[16] = 32;
        bytes[17] = 0x28;
        for (int row = 0; row < size; ++row) {
            for (int column = 0; column < size; ++column) {
                const Rgba c = pixel(column, row);
                for (const int byte : {c.r, c.g, c.b, c.a}) bytes.push_back(static_cast<char>(byte));
            }
        }
        save(name, bytes);
    };
    // The yard's height map, 65 x 65 pixels of 25 units over 1600 x 1600
    // (yard.xml): byte 38, height -10.2, under the yard's ground and out of
    // reach of what lies on it, a pit under the pond, a hill of up to 160 in the far corner beyond
    // it (the top row is that of the largest y).
    tga("yard_heights.tga", 65, [](int column, int row) {
        // Under the pond's hole (x -275 to -75, y 175 to 300) a floor at
        // -40 (byte 0): water 40 deep for what floats in it.
        if (column >= 21 && column <= 29 && row >= 20 && row <= 25) return Rgba{0, 0, 0, 255};
        const float d = std::hypot(static_cast<float>(column - 54), static_cast<float>(row - 10));
        const int b = d >= 9.0f ? 38 : clamp_byte(38.0f + 108.5f * (1.0f + std::cos(d / 9.0f * 3.1415927f)));
        return Rgba{b, 0, 0, 255};
    });
    // The pond's wave phases (water everywhere) and its flow, which fades
    // in the first two waves.
    tga("yard_pond_angles.tga", 16, [](int column, int row) {
        return Rgba{clamp_byte(16.0f * static_cast<float>(column)), clamp_byte(16.0f * static_cast<float>(row)),
                    clamp_byte(8.0f * static_cast<float>(column + row)), 255};
    });
    tga("yard_pond_flow.tga", 16, [](int, int) { return Rgba{0, 220, 255, 255}; });
    // Decals, drawn over what they land on with their alpha: a bullet hole
    // (a black core in a grey ring), a scorch (a sooty blot that thins out
    // raggedly) and a footprint (a sole and a heel, pointing up the image).
    const auto round = [](int column, int row, int size) {
        const float half = static_cast<float>(size - 1) * 0.5f;
        return std::hypot(static_cast<float>(column) - half, static_cast<float>(row) - half) / half;
    };
    tga("decal_hole.tga", 32, [&](int column, int row) {
        const float d = round(column, row, 32);
        if (d < 0.35f) return Rgba{10, 10, 10, 255};
        return Rgba{60, 60, 60, clamp_byte(230.0f * (1.0f - (d - 0.35f) / 0.5f))};
    });
    tga("decal_scorch.tga", 64, [&](int column, int row) {
        const float d = round(column, row, 64) + 0.25f * grain(column / 4, row / 4);
        const int soot = clamp_byte(20.0f + 40.0f * d);
        return Rgba{soot / 2, soot, soot, clamp_byte(255.0f * (1.1f - d))};
    });
    // The yard landscape's crater stamp (a bowl: byte 0 below 127 lowers
    // the ground) and its paint, burnt earth whose cover thins outward.
    tga("crater_stamp.tga", 9, [&](int column, int row) {
        const float d = round(column, row, 9);
        return Rgba{d >= 1.0f ? 127 : clamp_byte(127.0f - 60.0f * (1.0f - d)), 0, 0, 255};
    });
    tga("crater_paint.tga", 9, [&](int column, int row) {
        const float d = round(column, row, 9);
        return Rgba{15, 25, 35, clamp_byte(255.0f * (1.2f - d))};
    });
    // The effects' particles (data/effects/): a spark, a hot white core that
    // glows out yellow and orange (drawn added), and a puff of dust, a soft
    // grey-brown blot that thins out to nothing.
    tga("spark.tga", 32, [&](int column, int row) {
        const float d = std::min(round(column, row, 32), 1.0f);
        const float glow = (1.0f - d) * (1.0f - d);
        return Rgba{clamp_byte(180.0f * glow * glow * 2.0f), clamp_byte(230.0f * glow * 1.5f),
                    clamp_byte(255.0f * std::min(1.0f, glow * 2.0f)), clamp_byte(255.0f * glow)};
    });
    tga("dust.tga", 32, [&](int column, int row) {
        const float d = round(column, row, 32) + 0.15f * grain(column / 4, row / 4);
        return Rgba{115, 135, 150, clamp_byte(200.0f * (1.0f - d))};
    });
    tga("decal_footprint.tga", 32, [](int column, int row) {
        const float x = (static_cast<float>(column) - 15.5f) / 9.0f;
        const float sole = (static_cast<float>(row) - 11.0f) / 10.0f;
        const float heel = (static_cast<float>(row) - 25.0f) / 5.0f;
        const bool inside = x * x + sole * sole < 1.0f || (x * x * 1.6f + heel * heel < 1.0f);
        return inside ? Rgba{20, 40, 60, 210} : Rgba{20, 40, 60, 0};
    });
    // Red staves with a yellow band round the middle.
    save("yard_barrel.dds", dds_file(format_dxt5, [](float u, float v) {
        if (v > 0.42f && v < 0.58f) return Rgba{230, 200, 40, 255};
        const int stave = static_cast<int>(u * 8.0f);
        const float shade = 40.0f * grain(stave, 3) + 20.0f * std::cos(u * 50.0f);
        return Rgba{clamp_byte(180 + shade), clamp_byte(40 + shade * 0.5f), clamp_byte(30), 255};
    }));
}

// A box from min to max drawn with the material: four vertices a face
// (position, normal, texture coordinates repeated `tiles` times).
// The shadow caster of a box that box_model writes: its faces' vertices
// are split, so edges join triangles by the corners' positions.
void add_shadow_caster(ObjectDatabase& database, Model* model, InterleavedArchiveGP* geometry,
                       TopologyArchiveIP* triangles, const std::vector<float>& vertices,
                       const std::vector<std::uint16_t>& indices, std::size_t stride = 8) {
    auto position = [&](std::uint16_t v) {
        const float* p = vertices.data() + v * stride;
        return std::array<float, 3>{p[0], p[1], p[2]};
    };
    auto* edges = new Edges;
    edges->set_name(script::idstring(model->name().text() + "_edges"));
    std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, std::size_t> open;
    for (std::uint32_t t = 0; t < indices.size() / 3; ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t a = indices[3 * t + k];
            const std::uint16_t b = indices[3 * t + (k + 1) % 3];
            // By value: minmax of temporaries answers references to them.
            const std::array<float, 3> pa = position(a), pb = position(b);
            const auto key = pb < pa ? std::pair{pb, pa} : std::pair{pa, pb};
            const auto found = open.find(key);
            if (found == open.end()) {
                open.emplace(key, edges->edges.size());
                edges->edges.push_back({t, t, a, b, 0});
            } else {
                edges->edges[found->second].second_triangle = t;
                open.erase(found);
            }
        }
    }
    edges->sort();
    database.add(edges);
    auto* normals = new TriangleNormals(geometry, triangles);
    normals->set_name(script::idstring(model->name().text() + "_normals"));
    database.add(normals);
    auto* caster = new ShadowCaster;
    caster->set_name(script::idstring(model->name().text() + std::string(ShadowCaster::name_suffix)));
    caster->model = model;
    caster->edges = edges;
    caster->triangle_normals = normals;
    caster->geometry_producer = geometry;
    caster->index_producer = triangles;
    database.add(caster);
}

// Where a box's faces lie in its lightmap (its coordinate set texcoord3, where
// the model locker looks for them).
struct LightmapLayout {
    enum class Kind { none, faces, top } kind = Kind::none;
    // The lightmap's size in texels.
    int width = 0;
    int height = 0;
};

// Lightmap coordinates of a box's face corner (face = 2 x axis + side):
// "faces" lays the six faces out in a 3 x 2 grid, each a texel inside its
// cell so that filtering does not reach the next face; "top" spreads the
// top face over the whole map and shrinks the others to its middle (they
// stand under the ground or the water).
std::array<float, 2> lightmap_corner(const LightmapLayout& layout, int face, int cu, int cv) {
    if (layout.kind == LightmapLayout::Kind::top) {
        if (face != 5) return {0.5f, 0.5f};
        return {static_cast<float>(cu), static_cast<float>(cv)};
    }
    const float margin_u = 1.0f / static_cast<float>(layout.width);
    const float margin_v = 1.0f / static_cast<float>(layout.height);
    const float u = static_cast<float>(face % 3) / 3.0f + margin_u + static_cast<float>(cu) * (1.0f / 3.0f - 2.0f * margin_u);
    const float v = static_cast<float>(face / 3) / 2.0f + margin_v + static_cast<float>(cv) * (0.5f - 2.0f * margin_v);
    return {u, v};
}

Model* box_model(ObjectDatabase& database, const char* name, const Vector3& min, const Vector3& max,
                 const Vector3& position, Material* material, LightSet* lights, float tiles,
                 bool casts_shadow = false, float tile_size = 0.0f, const LightmapLayout& lightmap = {}) {
    auto* model = new Model;
    model->set_name(script::idstring(name));
    BoundingVolume volume;
    volume.min = min;
    volume.max = max;
    volume.radius = std::sqrt(std::max(Vector3::dot(min, min), Vector3::dot(max, max)));
    volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_local_position(position);
    database.add(model);

    const std::string base = name;
    const bool lightmapped = lightmap.kind != LightmapLayout::Kind::none;
    const std::size_t stride = lightmapped ? 10 : 8;
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;
    const float lo[3] = {min.x, min.y, min.z};
    const float hi[3] = {max.x, max.y, max.z};
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            // The face's normal along the axis; u and v along the other two.
            const int ua = (axis + 1) % 3;
            const int va = (axis + 2) % 3;
            const auto first = static_cast<std::uint16_t>(vertices.size() / stride);
            for (int corner = 0; corner < 4; ++corner) {
                const int cu = corner & 1;
                const int cv = corner >> 1;
                float p[3];
                p[axis] = side == 0 ? lo[axis] : hi[axis];
                p[ua] = cu == 0 ? lo[ua] : hi[ua];
                p[va] = cv == 0 ? lo[va] : hi[va];
                float n[3] = {0, 0, 0};
                n[axis] = side == 0 ? -1.0f : 1.0f;
                // With a tile size the texture lies in world units, so
                // that boxes side by side tile as one.
                const float u = tile_size > 0.0f ? p[ua] / tile_size : static_cast<float>(cu) * tiles;
                const float v = tile_size > 0.0f ? -p[va] / tile_size : static_cast<float>(1 - cv) * tiles;
                vertices.insert(vertices.end(), {p[0], p[1], p[2], n[0], n[1], n[2], u, v});
                if (lightmapped) {
                    const std::array<float, 2> st = lightmap_corner(lightmap, 2 * axis + side, cu, cv);
                    vertices.insert(vertices.end(), {st[0], st[1]});
                }
            }
            // Wound so that (P1 - P0) x (P2 - P0) points out of the box on
            // both sides: the shadow volumes tell lit faces by it.
            const std::array<int, 6> order = side == 1 ? std::array<int, 6>{0, 1, 3, 0, 3, 2}
                                                       : std::array<int, 6>{0, 3, 1, 0, 2, 3};
            for (const int i : order) indices.push_back(static_cast<std::uint16_t>(first + i));
        }
    }
    auto* geometry = new InterleavedArchiveGP;
    geometry->set_name(script::idstring(base + "_vertices"));
    if (lightmapped) {
        geometry->set_vertices({{StreamFormat::float3, StreamUsage::position},
                                {StreamFormat::float3, StreamUsage::normal},
                                {StreamFormat::float2, StreamUsage::texcoord0},
                                {StreamFormat::float2, StreamUsage::texcoord3}},
                               24, vertices.data());
    } else {
        geometry->set_vertices({{StreamFormat::float3, StreamUsage::position},
                                {StreamFormat::float3, StreamUsage::normal},
                                {StreamFormat::float2, StreamUsage::texcoord0}},
                               24, vertices.data());
    }
    database.add(geometry);
    auto* triangles = new TopologyArchiveIP;
    triangles->set_name(script::idstring(base + "_indices"));
    triangles->set_indices(primitive_triangle_list, indices);
    database.add(triangles);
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
    if (casts_shadow) add_shadow_caster(database, model, geometry, triangles, vertices, indices, stride);
    return model;
}

// A textured material drawn by the "Diffuse" template; its image is found
// in the texture folder.
Material* textured(ObjectDatabase& database, const char* name) {
    const std::string base = name;
    auto* image = new GeneralImageParser(name);
    image->set_name(script::idstring(base + "_image"));
    database.add(image);
    auto* texture = new SimpleTexture(image);
    texture->set_name(script::idstring(name));
    texture->Texture::name = script::idstring(name);
    database.add(texture);
    auto* material = new Material;
    material->set_name(script::idstring(name));
    material->render_template = script::idstring("Diffuse");
    material->textures[Material::diffuse_texture] = texture;
    database.add(material);
    return material;
}

// The yard's lights: a low sun, a warm lamp over the crates and a blue spot
// on the barrels; every model is lit by all three.
LightSet* yard_lights(ObjectDatabase& database) {
    auto* sun = new Light;
    sun->set_name(script::idstring("sun"));
    sun->set_properties("directional");
    sun->set_color({0.75f, 0.72f, 0.65f});
    // Its -z axis, where it shines: down and across the yard.
    Matrix4 tilt;
    const float shine[3] = {0.3f, 0.5f, -0.8f};
    const float length = std::sqrt(shine[0] * shine[0] + shine[1] * shine[1] + shine[2] * shine[2]);
    for (int c = 0; c < 3; ++c) tilt.m[2][c] = -shine[c] / length;
    sun->set_local_transform(tilt);
    database.add(sun);
    auto* lamp = new Light;
    lamp->set_name(script::idstring("lamp"));
    lamp->set_properties("omni");
    lamp->set_color({1.0f, 0.55f, 0.25f});
    lamp->set_far_range(260.0f);
    lamp->set_local_position({-60.0f, -40.0f, 90.0f});
    database.add(lamp);
    auto* spot = new Light;
    spot->set_name(script::idstring("spot"));
    spot->set_properties("spot");
    spot->set_color({0.35f, 0.55f, 1.0f});
    spot->set_far_range(600.0f);
    spot->set_spot_angle_start(30.0f);
    spot->set_spot_angle_end(45.0f);
    // Straight down from above the barrels.
    spot->set_local_position({60.0f, 80.0f, 300.0f});
    database.add(spot);
    auto* lights = new LightSet;
    lights->set_name(script::idstring("LightSet:All Lights"));
    lights->lights = {sun, lamp, spot};
    database.add(lights);
    return lights;
}

void write_yard(const std::filesystem::path& folder) {
    ObjectDatabase database;
    LightSet* lights = yard_lights(database);
    // The ground and the crates draw with their baked lightmaps
    // (lib/lightmaps.tsf) once the level has loaded them.
    Material* ground = textured(database, "yard_ground");
    ground->render_template = script::idstring("Lightmapped");
    Material* crate = textured(database, "yard_crate");
    crate->render_template = script::idstring("Lightmapped");
    // The ground, 800 x 800 and 20 thick, in four boxes round the pond's
    // open hole (140 x 65, clear of the walker's path along y = 170), so
    // that what falls into the pond floats on its water. Their top faces
    // fill their lightmaps, at about 25 units a texel.
    const float hole[4] = {-250.0f, 210.0f, -110.0f, 275.0f};
    using Kind = LightmapLayout::Kind;
    for (const auto& [name, low, high, map] :
         {std::tuple{"ground", Vector3{-400.0f, -400.0f, -20.0f}, Vector3{400.0f, hole[1], 0.0f},
                     LightmapLayout{Kind::top, 32, 32}},
          std::tuple{"ground_north", Vector3{-400.0f, hole[3], -20.0f}, Vector3{400.0f, 400.0f, 0.0f},
                     LightmapLayout{Kind::top, 32, 8}},
          std::tuple{"ground_west", Vector3{-400.0f, hole[1], -20.0f}, Vector3{hole[0], hole[3], 0.0f},
                     LightmapLayout{Kind::top, 8, 8}},
          std::tuple{"ground_east", Vector3{hole[2], hole[1], -20.0f}, Vector3{400.0f, hole[3], 0.0f},
                     LightmapLayout{Kind::top, 16, 8}}})
        box_model(database, name, low, high, {}, ground, lights, 1.0f, false, 100.0f, map);
    // A pond's flat surface (its water surface in yard.xml), just above the
    // ground, over the hole.
    box_model(database, "pond", {-80.0f, -60.0f, 0.0f}, {80.0f, 60.0f, 0.0f}, {-180.0f, 220.0f, 1.0f},
              textured(database, "yard_water"), lights, 2.0f);
    // A grass verge at the yard's east edge, beside the camera's last view,
    // where the level grows swaying tops.
    box_model(database, "verge", {-40.0f, -100.0f, 0.0f}, {40.0f, 100.0f, 0.0f}, {350.0f, -200.0f, 0.5f}, ground,
              lights, 1.0f);
    const Vector3 half{20.0f, 20.0f, 20.0f};
    for (const auto& [name, at] : {std::pair{"crate_a", Vector3{-100.0f, 0.0f, 60.0f}},
                                   std::pair{"crate_b", Vector3{0.0f, 0.0f, 90.0f}},
                                   std::pair{"crate_c", Vector3{100.0f, 0.0f, 120.0f}}})
        box_model(database, name, half * -1.0f, half, at, crate, lights, 1.0f, true, 0.0f,
                  LightmapLayout{Kind::faces, 24, 16});
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("yard.torvan", "w");
    database.save_content(out);
}

// The sky that lights the yard's bake (data/world/yard_bake.xml): a flat
// white panel high above the yard, wide enough to fill a patch's view
// down to 12 degrees over the horizon.
void write_sky(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* white = new Material;
    white->set_name(script::idstring("sky"));
    white->render_template = script::idstring("GOURAUD");
    database.add(white);
    box_model(database, "sky", {-9000.0f, -9000.0f, 0.0f}, {9000.0f, 9000.0f, 0.0f}, {0.0f, 0.0f, 2000.0f}, white,
              nullptr, 1.0f);
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("sky.torvan", "w");
    database.save_content(out);
}

// The --shaders form: every "<name>.vert" of the folder with its
// "<name>.frag", in name order, as the one-pass shader <name> of the
// library "radiosity".
void write_shader_library_file(const std::filesystem::path& folder, const std::string& file) {
    const auto text = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path.string());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::vector<std::filesystem::path> stages;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".vert") stages.push_back(entry.path());
    std::sort(stages.begin(), stages.end());
    std::vector<std::unique_ptr<wd3d::D3DShaderPass>> passes;
    std::vector<std::unique_ptr<wd3d::D3DShader>> shaders;
    wd3d::D3DShaderLibrary library;
    library.set_name(script::idstring("radiosity"));
    for (const std::filesystem::path& vertex : stages) {
        auto& pass = passes.emplace_back(std::make_unique<wd3d::D3DShaderPass>());
        pass->set_name(script::idstring(vertex.stem().string()));
        pass->vertex_source = text(vertex);
        pass->fragment_source = text(std::filesystem::path(vertex).replace_extension(".frag"));
        auto& shader = shaders.emplace_back(std::make_unique<wd3d::D3DShader>());
        shader->set_name(script::idstring(vertex.stem().string()));
        shader->passes = {pass.get()};
        library.shaders.push_back(shader.get());
    }
    const std::filesystem::path target = std::filesystem::absolute(file);
    VirtualFileSystem files;
    files.mount_disk("/", target.parent_path().string());
    Archive out = VirtualFileSystem::open_file(target.filename().string(), "w");
    wd3d::write_shader_library(out, library);
}

void write_barrel(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    // Its models take the lights of the scene the unit stands in.
    box_model(database, "drum", {-15.0f, -15.0f, -25.0f}, {15.0f, 15.0f, 25.0f}, {},
              textured(database, "yard_barrel"), nullptr, 1.0f, true)
        ->set_parent(root);
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("barrel.torvan", "w");
    database.save_content(out);
}

void write_reacher(const std::filesystem::path& folder) {
    ObjectDatabase database;
    const auto node = [&](const char* name, Object3D* parent, const Vector3& at) {
        auto* made = new Object3D;
        made->set_name(script::idstring(name));
        made->set_parent(parent);
        made->set_local_position(at);
        database.add(made);
        return made;
    };
    Object3D* root = node("root", nullptr, {});
    Object3D* shoulder = node("shoulder", root, {0.0f, 0.0f, 60.0f});
    Object3D* elbow = node("elbow", shoulder, {40.0f, 0.0f, 0.0f});
    Material* wood = textured(database, "yard_crate");
    const Vector3 half{8.0f, 8.0f, 8.0f};
    box_model(database, "hand", half * -1.0f, half, {40.0f, 0.0f, 0.0f}, wood, nullptr, 1.0f)->set_parent(elbow);
    box_model(database, "post", half * -1.0f, half, {30.0f, -50.0f, 40.0f}, wood, nullptr, 1.0f)->set_parent(root);
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("reacher.torvan", "w");
    database.save_content(out);
}

// A model "name" of nx x ny vertices at origin + i * u + j * v, drawn in one
// GOURAUD group through a NormalManagingGP; the low colour byte of vertex
// (i, j) is weight(i, j).
template <class Weight>
Model* grid_model(ObjectDatabase& database, const char* name, int nx, int ny, const Vector3& origin, const Vector3& u,
                  const Vector3& v, Weight weight) {
    const std::string text(name);
    auto* material = new Material(script::idstring(text));
    material->render_template = script::idstring("GOURAUD");
    database.add(material);
    auto* group = new MaterialGroup;
    group->set_name(script::idstring(text + "_materials"));
    group->materials = {material};
    database.add(group);
    auto* geometry = new Geometry;
    geometry->set_name(script::idstring(text + "_geometry"));
    const auto count = static_cast<std::uint32_t>(nx * ny);
    geometry->set_layout(count, {{StreamFormat::float3, StreamUsage::position},
                                 {StreamFormat::color, StreamUsage::color0},
                                 {StreamFormat::float2, StreamUsage::texcoord0}});
    VertexStreams streams;
    view_geometry(streams, *geometry);
    auto* topology = new Topology(primitive_triangle_list, 0);
    topology->set_name(script::idstring(text + "_topology"));
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const auto k = static_cast<std::uint32_t>(j * nx + i);
            const Vector3 p = origin + u * static_cast<float>(i) + v * static_cast<float>(j);
            std::memcpy(streams.find(StreamUsage::position).element(k), &p, sizeof p);
            const std::uint32_t colour = 0xffc0c000u | weight(i, j);
            std::memcpy(streams.find(StreamUsage::color0).element(k), &colour, 4);
            const float uv[2] = {static_cast<float>(i) / static_cast<float>(nx - 1),
                                 static_cast<float>(j) / static_cast<float>(ny - 1)};
            std::memcpy(streams.find(StreamUsage::texcoord0).element(k), uv, sizeof uv);
            topology->smoothing_flags.push_back(static_cast<std::uint8_t>(k));
        }
    }
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            const auto a = static_cast<std::uint16_t>(j * nx + i);
            const auto c = static_cast<std::uint16_t>(a + nx);
            topology->indices.insert(topology->indices.end(), {a, static_cast<std::uint16_t>(a + 1),
                                                               static_cast<std::uint16_t>(c + 1), a,
                                                               static_cast<std::uint16_t>(c + 1), c});
        }
    }
    topology->index_count = static_cast<std::int32_t>(topology->indices.size());
    auto* indices = new TopologyIP(topology);
    indices->set_name(script::idstring(text + "_indices"));
    auto* producer = new NormalManagingGP(geometry, topology);
    producer->set_name(script::idstring(text + "_vertices"));
    for (PersistentObject* object : {static_cast<PersistentObject*>(geometry), static_cast<PersistentObject*>(topology),
                                     static_cast<PersistentObject*>(indices), static_cast<PersistentObject*>(producer)})
        database.add(object);
    auto* model = new Model;
    model->set_name(script::idstring(name));
    IndexedRenderAtom atom;
    atom.render_layer = 1;
    atom.geometry = {producer};
    atom.indices = indices;
    atom.primitive_count = topology->index_count / 3;
    atom.vertex_count = nx * ny;
    model->set_groups({atom}, group, {0});
    const Vector3 far = origin + u * static_cast<float>(nx - 1) + v * static_cast<float>(ny - 1);
    BoundingVolume volume;
    volume.min = {std::min(origin.x, far.x), std::min(origin.y, far.y), std::min(origin.z, far.z)};
    volume.max = {std::max(origin.x, far.x), std::max(origin.y, far.y), std::max(origin.z, far.z)};
    volume.radius = std::sqrt(std::max(Vector3::dot(volume.min, volume.min), Vector3::dot(volume.max, volume.max)));
    volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    database.add(model);
    return model;
}

void save_unit_file(const ObjectDatabase& database, const std::filesystem::path& folder, const char* name) {
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file(name, "w");
    database.save_content(out);
}

// A banner 100 wide and 80 high, hanging in the x-z plane from its top row.
void write_banner(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    grid_model(database, "cloth", 6, 5, {-50.0f, 0.0f, 80.0f}, {20.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -20.0f},
               [](int, int j) { return j == 0 ? 0u : 255u; })
        ->set_parent(root);
    save_unit_file(database, folder, "banner.torvan");
}

// A strip 220 long and 40 wide, 100 above its unit's place, its two ends
// kept a little (weight 64); a hump 60 high under its middle.
void write_road(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    grid_model(database, "strip", 12, 2, {-110.0f, -20.0f, 100.0f}, {20.0f, 0.0f, 0.0f}, {0.0f, 40.0f, 0.0f},
               [](int i, int) { return i == 0 || i == 11 ? 64u : 0u; })
        ->set_parent(root);
    box_model(database, "hump", {-40.0f, -40.0f, -30.0f}, {40.0f, 40.0f, 30.0f}, {0.0f, 0.0f, 30.0f},
              textured(database, "yard_ground"), nullptr, 1.0f)
        ->set_parent(root);
    save_unit_file(database, folder, "road.torvan");
}


void write_wall(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    box_model(database, "slab", {-40.0f, -10.0f, -120.0f}, {40.0f, 10.0f, 120.0f}, {},
              textured(database, "yard_crate"), nullptr, 1.0f)
        ->set_parent(root);
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("wall.torvan", "w");
    database.save_content(out);
}

// The box stands on the root: a mover places the root at the unit's feet.
void write_walker(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    Model* figure = box_model(database, "figure", {-20.0f, -20.0f, 0.0f}, {20.0f, 20.0f, 120.0f}, {},
                              textured(database, "yard_barrel"), nullptr, 1.0f, true);
    figure->set_parent(root);
    // Longer towards its face (+x), so that where it looks shows.
    box_model(database, "head", {-10.0f, -10.0f, -10.0f}, {26.0f, 10.0f, 10.0f}, {0.0f, 0.0f, 132.0f},
              textured(database, "yard_crate"), nullptr, 1.0f)
        ->set_parent(figure);
    // A leg reaching out beside the mover, whose foot a stand modifier
    // plants on what lies under it: hip, knee and foot.
    Object3D* parent = root;
    for (const auto& [name, at] : {std::pair{"thigh", Vector3{0.0f, 30.0f, 60.0f}},
                                   std::pair{"calf", Vector3{6.0f, 0.0f, -30.0f}},
                                   std::pair{"foot", Vector3{-6.0f, 0.0f, -30.0f}}}) {
        auto* bone = new Object3D;
        bone->set_name(script::idstring(name));
        bone->set_parent(parent);
        bone->set_local_position(at);
        database.add(bone);
        parent = bone;
    }
    save_unit_file(database, folder, "walker.torvan");
}

// The title movie's clip (demo/data/video/title.mkv): two seconds of a
// 48 x 32 picture, blue to orange across with a white band, the same in
// every frame so that the demo's last frame does not depend on which frame
// of the looping clip it shows.
void write_title_clip(const std::string& path) {
    kvr::platform::ClipSpec spec;
    spec.width = 48;
    spec.height = 32;
    spec.frames = 20;
    spec.codec = kvr::platform::ClipSpec::Codec::mpeg4;
    kvr::platform::write_clip(path, spec, [&spec](std::int32_t, std::uint8_t* pixels, std::int32_t pitch) {
        for (std::int32_t y = 0; y < spec.height; ++y) {
            for (std::int32_t x = 0; x < spec.width; ++x) {
                std::uint8_t* p = pixels + y * pitch + x * 4;
                const bool band = y >= 12 && y < 20;
                const auto across = static_cast<std::uint8_t>(x * 255 / (spec.width - 1));
                p[0] = band ? 255 : static_cast<std::uint8_t>(255 - across);
                p[1] = band ? 255 : static_cast<std::uint8_t>(across / 2);
                p[2] = band ? 255 : across;
                p[3] = 255;
            }
        }
    });
}

// The demo's opening clip (demo/data/video/intro.mkv): two seconds of a
// 640 x 480 picture, the size of the demo's screen, which the video player
// draws over all of it: the title clip's colours, blue to orange across,
// and its white band sweeping down once.
void write_intro_clip(const std::string& path) {
    kvr::platform::ClipSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.frames = 20;
    spec.codec = kvr::platform::ClipSpec::Codec::mpeg4;
    kvr::platform::write_clip(
        path, spec, [&spec](std::int32_t frame, std::uint8_t* pixels, std::int32_t pitch) {
            const std::int32_t band = 40 + frame * (spec.height - 120) / (spec.frames - 1);
            for (std::int32_t y = 0; y < spec.height; ++y) {
                for (std::int32_t x = 0; x < spec.width; ++x) {
                    std::uint8_t* p = pixels + y * pitch + x * 4;
                    const bool white = y >= band && y < band + 40;
                    const auto across = static_cast<std::uint8_t>(x * 255 / (spec.width - 1));
                    p[0] = white ? 255 : static_cast<std::uint8_t>(255 - across);
                    p[1] = white ? 255 : static_cast<std::uint8_t>(across / 2);
                    p[2] = white ? 255 : across;
                    p[3] = 255;
                }
            }
        });
}

// A cart 44 long (its front along +y) on wheels 14 across; the wheels'
// boxes sit at their hardpoints until the vehicle places them.
void write_cart(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    box_model(database, "chassis", {-14.0f, -22.0f, -5.0f}, {14.0f, 22.0f, 5.0f}, {},
              textured(database, "yard_crate"), nullptr, 1.0f)
        ->set_parent(root);
    Material* rubber = textured(database, "yard_barrel");
    for (const auto& [name, at] : {std::pair{"wheel_fl", Vector3{-17.0f, 15.0f, -2.0f}},
                                   std::pair{"wheel_fr", Vector3{17.0f, 15.0f, -2.0f}},
                                   std::pair{"wheel_rl", Vector3{-17.0f, -15.0f, -2.0f}},
                                   std::pair{"wheel_rr", Vector3{17.0f, -15.0f, -2.0f}}})
        box_model(database, name, {-3.0f, -7.0f, -7.0f}, {3.0f, 7.0f, 7.0f}, at, rubber, nullptr, 1.0f)
            ->set_parent(root);
    save_unit_file(database, folder, "cart.torvan");
}

// A slab that the level tilts into a ramp beside the walker's path.
void write_ramp(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    box_model(database, "slab", {-60.0f, -10.0f, -5.0f}, {60.0f, 10.0f, 5.0f}, {},
              textured(database, "yard_crate"), nullptr, 1.0f)
        ->set_parent(root);
    save_unit_file(database, folder, "ramp.torvan");
}

// A sign standing on its root whose material draws with the "Pulse"
// shader: the level's shader-parameter animator makes it glow and dim.
void write_pulse_panel(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    Material* sign = textured(database, "yard_crate");
    sign->render_template = script::idstring("Pulse");
    box_model(database, "pulse_panel", {-25.0f, -3.0f, 0.0f}, {25.0f, 3.0f, 50.0f}, {-200.0f, 260.0f, 0.0f}, sign,
              nullptr, 1.0f)
        ->set_parent(root);
    save_unit_file(database, folder, "pulse_panel.torvan");
}

constexpr const char* usage =
    "usage: demo_scene_writer FOLDER [TEXTURE_FOLDER]\n"
    "       demo_scene_writer --model box|cylinder|sphere FILE.torvan [options]\n"
    "       demo_scene_writer --clip FILE.mkv (the title movie's clip)\n"
    "       demo_scene_writer --intro FILE.mkv (the demo's opening clip)\n"
    "       demo_scene_writer --shaders GLSL_FOLDER FILE.torvan (a shader library\n"
    "                      of the folder's NAME.vert and NAME.frag pairs)\n"
    "The first form writes the demo's scene archives into FOLDER (and its\n"
    "textures into TEXTURE_FOLDER when given). The second\n"
    "writes one model file with normals, texture coordinates and a material:\n"
    "  --size X,Y,Z        its extent along x, y and z (z is up; one number:\n"
    "                      all three), in engine units (default 40)\n"
    "  --segments N        divisions around a cylinder or sphere (3 to 128,\n"
    "                      default 24)\n"
    "  --material NAME     the material's name (default \"default\")\n"
    "  --template NAME     its render template (default: chosen by its textures)\n"
    "  --texture IMAGE     its diffuse image, found beside the model file or in\n"
    "                      its textures folder (default: none)\n"
    "  --name NAME         the model's object name (default \"model\")\n";

// The --model form; 2 on wrong usage.
int write_model(int argc, char** argv) {
    tools::ShapeOptions options;
    if (argc < 4 || !tools::parse_shape(argv[2], options.shape)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string file = argv[3];
    for (int i = 4; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 == argc) {
            std::fprintf(stderr, "demo_scene_writer: %s needs a value\n%s", option.c_str(), usage);
            return 2;
        }
        const std::string value = argv[i + 1];
        bool good = true;
        if (option == "--size") {
            good = tools::parse_size(value, options.size);
        } else if (option == "--segments") {
            const std::optional<float> count = parse_float_prefix(value);
            good = count && *count >= 3 && *count <= 128 && *count == std::floor(*count);
            if (good) options.segments = static_cast<std::int32_t>(*count);
        } else if (option == "--material") {
            options.material = value;
        } else if (option == "--template") {
            options.render_template = value;
        } else if (option == "--texture") {
            options.texture = value;
        } else if (option == "--name") {
            options.name = value;
        } else {
            std::fprintf(stderr, "demo_scene_writer: unknown option %s\n%s", option.c_str(), usage);
            return 2;
        }
        if (!good || value.empty()) {
            std::fprintf(stderr, "demo_scene_writer: bad value for %s: '%s'\n%s", option.c_str(),
                         value.c_str(), usage);
            return 2;
        }
    }
    tools::write_shape_model(file, options);
    std::printf("wrote %s\n", file.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kvr::platform::install_system();
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        if (first == "--model") return write_model(argc, argv);
        if (first == "--shaders" && argc == 4) {
            write_shader_library_file(argv[2], argv[3]);
            return 0;
        }
        if (first == "--clip" && argc == 3) {
            write_title_clip(argv[2]);
            return 0;
        }
        if (first == "--intro" && argc == 3) {
            write_intro_clip(argv[2]);
            return 0;
        }
        if ((argc != 2 && argc != 3) || first.starts_with("-")) {
            std::fputs(usage, stderr);
            return 2;
        }
        write(std::filesystem::absolute(argv[1]));
        write_yard(std::filesystem::absolute(argv[1]));
        write_sky(std::filesystem::absolute(argv[1]));
        write_barrel(std::filesystem::absolute(argv[1]));
        write_wall(std::filesystem::absolute(argv[1]));
        write_banner(std::filesystem::absolute(argv[1]));
        write_road(std::filesystem::absolute(argv[1]));
        write_reacher(std::filesystem::absolute(argv[1]));
        write_walker(std::filesystem::absolute(argv[1]));
        write_cart(std::filesystem::absolute(argv[1]));
        write_ramp(std::filesystem::absolute(argv[1]));
        write_pulse_panel(std::filesystem::absolute(argv[1]));
        if (argc == 3) write_textures(std::filesystem::absolute(argv[2]));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo_scene_writer: %s\n", kvr::error_text(error).c_str());
        return 1;
    }
}
