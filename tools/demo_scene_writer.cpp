// demo_scene_writer FOLDER
//
// Writes FOLDER/gallery.torvan, the object archive of the demo's scene
// "gallery" (demo/data/scenes/): a crane whose arm a key-framed position
// swings up over four seconds, a spot light in the light set of all lights,
// a camera, the model "panel" in front of the demo's camera (three quads drawn with the materials
// "wood", "slate", "wood"; wood's diffuse image "wood" is not in the demo,
// so it draws as the checker board), and after them one object of every other class that archives
// hold, in the order the libraries registered them. The engine's own writer
// saves it, so loading it in the demo shows that the running engine knows
// every class that archives may hold; ctest writes it again into the build
// folder and compares (test demo_scene), so the file keeps up with the
// classes as they come.
//
// It also writes FOLDER/yard.torvan, the scene of the demo's world level
// (demo/data/world/yard.xml): a flat ground and three crates above it, plain
// models whose boxes the level's bodies are made of; and FOLDER/barrel.torvan,
// the model file of the demo's unit type "barrel" (a root and an upright box
// "drum" that its body is made of); FOLDER/banner.torvan, the model file of
// the unit type "banner" (a root and a cloth of 6 x 5 vertices hanging from
// its top row, which its colours pin); and FOLDER/road.torvan, the model file
// of the unit type "road" (a root, a strip of 12 x 2 vertices that its merge
// patch lays onto what lies below, and a hump whose fixed body lies under
// the strip's middle).
//
// Exits 0 once written, 1 on an error (printed), 2 on wrong usage.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "animation/value_controllers.h"
#include "application/start_up.h"
#include "platform/system/install_system.h"
#include "render/general_image_parser.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/geometry.h"
#include "render/model/model.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "utility/files/virtual_file_system.h"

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

// A model without drawing groups whose box reaches from min to max.
Model* box_model(ObjectDatabase& database, const char* name, const Vector3& min, const Vector3& max,
                 const Vector3& position) {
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
    return model;
}

void write_yard(const std::filesystem::path& folder) {
    ObjectDatabase database;
    box_model(database, "ground", {-400.0f, -400.0f, -20.0f}, {400.0f, 400.0f, 0.0f}, {});
    const Vector3 half{20.0f, 20.0f, 20.0f};
    box_model(database, "crate_a", half * -1.0f, half, {-100.0f, 0.0f, 60.0f});
    box_model(database, "crate_b", half * -1.0f, half, {0.0f, 0.0f, 90.0f});
    box_model(database, "crate_c", half * -1.0f, half, {100.0f, 0.0f, 120.0f});
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("yard.torvan", "w");
    database.save_content(out);
}

void write_barrel(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    box_model(database, "drum", {-15.0f, -15.0f, -25.0f}, {15.0f, 15.0f, 25.0f}, {})->set_parent(root);
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("barrel.torvan", "w");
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
    box_model(database, "hump", {-40.0f, -40.0f, -30.0f}, {40.0f, 40.0f, 30.0f}, {0.0f, 0.0f, 30.0f})->set_parent(root);
    save_unit_file(database, folder, "road.torvan");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_scene_writer FOLDER\n");
        return 2;
    }
    kvr::platform::install_system();
    try {
        write(std::filesystem::absolute(argv[1]));
        write_yard(std::filesystem::absolute(argv[1]));
        write_barrel(std::filesystem::absolute(argv[1]));
        write_banner(std::filesystem::absolute(argv[1]));
        write_road(std::filesystem::absolute(argv[1]));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo_scene_writer: %s\n", error.what());
        return 1;
    }
}
