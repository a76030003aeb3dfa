// Any bytes as a level file, loaded by the World over a memory file system
// in which every ".torvan" path holds one fixed scene (a ground, three
// crates, two posts and a marker node) and every other ".xml" path the
// input again (as a materials file). The load reads the level's own
// elements (scene files, script data, bodies, replacements, constraints,
// effect surfaces, the elements not built yet) or raises an error; the level
// then runs a few frames and unloads to nothing, and nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "application/start_up.h"
#include "script/registry.h"
#include "effects/level/effects_level_types.h"
#include "effects/level/level_effects.h"
#include "game/world/surfaces/level_surfaces.h"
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
#include "scene/object_database.h"
#include "utility/files/path.h"

#include "input_file_system.h"

namespace {

using kvr::script::idstring;

class LevelFiles final : public fuzz::MappedFileSystem {
public:
    std::string input;
    std::string scene;

    const std::string* find(const std::string& path) const override {
        const std::string name = kvr::normalize_path(path);
        const auto ends_with = [&name](const char* extension) {
            const std::string tail(extension);
            return name.size() > tail.size() &&
                   name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (ends_with(".torvan")) return &scene;
        return ends_with(".xml") ? &input : nullptr;
    }
};

void add_box(kvr::ObjectDatabase& database, kvr::MaterialGroup* group, const char* name,
             const kvr::Vector3& half, const kvr::Vector3& at) {
    const std::string text(name);
    const float positions[9] = {-half.x, -half.y, 0, half.x, -half.y, 0, 0, half.y, half.z};
    auto* source = new kvr::InterleavedArchiveGP;
    source->set_name(idstring(text + "_vertices"));
    source->set_vertices({{kvr::StreamFormat::float3, kvr::StreamUsage::position}}, 3, positions);
    auto* list = new kvr::TopologyArchiveIP;
    list->set_name(idstring(text + "_indices"));
    list->set_indices(3, {0, 1, 2});
    auto* model = new kvr::Model;
    model->set_name(idstring(name));
    kvr::IndexedRenderAtom atom;
    atom.geometry = {source};
    atom.indices = list;
    atom.primitive_count = 1;
    atom.vertex_count = 3;
    model->set_groups({atom}, group, {0});
    kvr::BoundingVolume volume;
    volume.min = {-half.x, -half.y, -half.z};
    volume.max = half;
    volume.radius = half.length();
    volume.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_local_position(at);
    database.add(source);
    database.add(list);
    database.add(model);
}

std::string fixed_scene() {
    kvr::ObjectDatabase database;
    auto* paint = new kvr::Material(idstring("paint"));
    database.add(paint);
    auto* group = new kvr::MaterialGroup;
    group->materials = {paint};
    database.add(group);
    add_box(database, group, "ground", {500, 500, 10}, {0, 0, 0});
    for (const char* crate : {"crate_a", "crate_b", "crate_c"})
        add_box(database, group, crate, {10, 10, 10}, {0, 0, 200});
    add_box(database, group, "post_a", {5, 5, 50}, {300, 0, 50});
    add_box(database, group, "post_b", {5, 5, 50}, {-300, 0, 50});
    auto* marker = new kvr::Object3D;
    marker->set_name(idstring("marker"));
    marker->set_local_position({0, 0, 600});
    database.add(marker);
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
        // The effect surfaces' element, without the libraries registered
        // between.
        kvr::Registry::instance().run("effects_level", &kvr::register_effects_level_types);
        system.set_device(&device);
        kvr::init_havok_base_system();
        auto* virtual_files = new kvr::VirtualFileSystem;
        files = new LevelFiles;
        files->scene = fixed_scene();
        virtual_files->mount("/", files, true);
        surfaces.join(world);
        effects.join(world);
    }
    // Kept for the whole run.
    LevelFiles* files;
    kvr::RenderingEnvironment environment;
    kvr::RenderSystem system{""};
    kvr::wd3d::D3DRenderDevice device;
    kvr::BodyTemplateDatabase templates;
    World world{"\\data\\textures\\fuzz\\"};
    kvr::LevelSurfaces surfaces;
    kvr::LevelEffects effects;
};

Level& level() {
    static Level* const made = new Level;
    return *made;
}

}  // namespace

namespace fuzz::level_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    Level& fixture = level();
    fixture.files->input.assign(reinterpret_cast<const char*>(data), size);
    World& world = fixture.world;
    try {
        world.load("\\data\\world\\level.xml");
    } catch (const std::exception&) {
    }
    for (int frame = 0; frame < 3; ++frame) world.update(1.0f / 30.0f);
    world.unload();
    if (world.physics_world() != nullptr || world.constraint_manager() != nullptr || !world.bodies().empty() ||
        world.script_data().num_children() != 0 || !fixture.effects.surfaces().surfaces().empty() ||
        !fixture.surfaces.landscapes().empty())
        std::abort();
    return 0;
}

}  // namespace fuzz::level_file
