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
// "drum" that its body is made of); and FOLDER/wall.torvan, the model file
// of the unit type "wall" (a root and a narrow upright box "slab", which the
// unit's scene model names as its occluder).
//
// Exits 0 once written, 1 on an error (printed), 2 on wrong usage.
#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "render/model/model.h"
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

void write_wall(const std::filesystem::path& folder) {
    ObjectDatabase database;
    auto* root = new Object3D;
    root->set_name(script::idstring("root"));
    database.add(root);
    box_model(database, "slab", {-40.0f, -10.0f, -120.0f}, {40.0f, 10.0f, 120.0f}, {})->set_parent(root);
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("wall.torvan", "w");
    database.save_content(out);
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
        write_wall(std::filesystem::absolute(argv[1]));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo_scene_writer: %s\n", error.what());
        return 1;
    }
}
