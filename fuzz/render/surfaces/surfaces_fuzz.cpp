// A level of landscapes and water surfaces with their images: the input is
// the level's text, a zero byte, then the bytes that every ".tga" image holds
// (height, colour, stamp and water maps alike); every ".torvan" path holds
// one fixed scene, a pond quad. The World loads the level (or raises an
// error), scattering units over its landscapes (of no known type, so the
// mass-unit manager keeps none), draws and steps it, asks heights, stamps
// craters and reloads the maps, then unloads to nothing; nothing crashes or
// leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "application/start_up.h"
#include "game/world/surfaces/level_surfaces.h"
#include "game/world/mass_units/mass_unit_manager.h"
#include "game/world/world.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_manager.h"
#include "render/surfaces/water_surface.h"
#include "scene/camera.h"
#include "scene/object_database.h"
#include "utility/files/path.h"

#include "input_file_system.h"

namespace {

using kvr::script::idstring;

class SurfaceFiles final : public fuzz::MappedFileSystem {
public:
    std::string level;
    std::string image;
    std::string scene;

    const std::string* find(const std::string& path) const override {
        const std::string name = kvr::normalize_path(path);
        const auto ends_with = [&name](const std::string& tail) {
            return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (ends_with(".torvan")) return &scene;
        if (ends_with(".xml")) return &level;
        return ends_with(".tga") ? &image : nullptr;
    }
};

// "pond_mesh": a quad of 200 x 200 units at z 50, texture coordinates 0 to 1.
std::string pond_scene() {
    kvr::ObjectDatabase database;
    auto* water = new kvr::Material(idstring("water"));
    database.add(water);
    auto* group = new kvr::MaterialGroup;
    group->materials = {water};
    database.add(group);
    const float vertices[] = {-100, -100, 0, 0, 0, 100, -100, 0, 1, 0, -100, 100, 0, 0, 1, 100, 100, 0, 1, 1};
    auto* source = new kvr::InterleavedArchiveGP;
    source->set_name(idstring("pond_vertices"));
    source->set_vertices({{kvr::StreamFormat::float3, kvr::StreamUsage::position},
                          {kvr::StreamFormat::float2, kvr::StreamUsage::texcoord0}},
                         4, vertices);
    auto* list = new kvr::TopologyArchiveIP;
    list->set_name(idstring("pond_indices"));
    list->set_indices(3, {0, 1, 2, 1, 3, 2});
    auto* model = new kvr::Model;
    model->set_name(idstring("pond_mesh"));
    kvr::IndexedRenderAtom atom;
    atom.geometry = {source};
    atom.indices = list;
    atom.primitive_count = 2;
    atom.vertex_count = 4;
    model->set_groups({atom}, group, {0});
    kvr::BoundingVolume volume;
    volume.min = {-100, -100, 0};
    volume.max = {100, 100, 0};
    volume.radius = 150;
    volume.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_local_position({0, 0, 50});
    database.add(source);
    database.add(list);
    database.add(model);
    Archive out("scene.torvan", new kvr::MemoryDataStore, 0, 0, true);
    database.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

struct Level {
    Level() {
        kvr::start_up<kvr::StartUpLibrary::game_world_surfaces>();
        system.set_device(&device);
        // Near the ground, so that the patches take several levels.
        camera.set_far_range(100000.0f);
        camera.set_local_position({0.0f, -300.0f, 400.0f});
        camera.look_at({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        camera.apply_animation();
        environment.camera = &camera;
        kvr::init_havok_base_system();
        auto* virtual_files = new kvr::VirtualFileSystem;
        files = new SurfaceFiles;
        files->scene = pond_scene();
        virtual_files->mount("/", files, true);
        surfaces.join(world);
    }
    // Kept for the whole run.
    SurfaceFiles* files;
    kvr::RenderingEnvironment environment;
    kvr::Camera camera;
    kvr::RenderSystem system{""};
    kvr::wd3d::D3DRenderDevice device;
    kvr::BodyTemplateDatabase templates;
    MassUnitManager mass_units;
    World world{"\\data\\textures\\fuzz\\"};
    kvr::LevelSurfaces surfaces;
};

Level& level() {
    static Level* const made = new Level;
    return *made;
}

}  // namespace

namespace fuzz::surfaces {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    Level& fixture = level();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    fixture.files->level = input.substr(0, split);
    fixture.files->image = split == std::string::npos ? std::string() : input.substr(split + 1);
    World& world = fixture.world;
    try {
        world.load("\\data\\world\\level.xml");
    } catch (const std::exception&) {
    }
    for (int frame = 0; frame < 2; ++frame) world.update(1.0f / 30.0f);
    for (const auto& landscape : fixture.surfaces.landscapes()) {
        landscape->render(&fixture.device);
        const kvr::Vector2 map = landscape->map_size();
        const kvr::Vector3 middle = landscape->map_to_world({map.x * 0.5f, map.y * 0.5f});
        landscape->world_to_map(middle);
        for (const char* effect : {"crater", "dent"})
            landscape->apply_effect(idstring(effect), {middle}, kvr::LandscapeEffectContext{{0.0f, 0.0f, 200.0f}});
        landscape->manager().reload_dynamic_maps();
        landscape->manager().reload_static_maps();
        landscape->render(&fixture.device);
    }
    for (const char* name : {"pond", "water"}) {
        if (kvr::WaterSurface* water = fixture.surfaces.water_surface(idstring(name))) {
            float height = 0.0f;
            water->surface_height({10.0f, 10.0f, 0.0f}, height, nullptr);
            water->in_water({-50.0f, 30.0f, 0.0f});
            water->set_time(2.5f);
            water->apply_animation();
        }
    }
    world.unload();
    if (world.physics_world() != nullptr || !world.bodies().empty() || !fixture.surfaces.landscapes().empty())
        std::abort();
    return 0;
}

}  // namespace fuzz::surfaces
