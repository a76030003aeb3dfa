// Any bytes as a scene-model file (and as the material file it may name),
// read by a scene-model loader over a memory file system that also holds a
// fixed model file: a root node, models named hull, turret, wheel_l and
// col_box, and a light named lamp. Reading either succeeds, refuses the
// file (null) or raises an error; a second, fixed file then reads the same
// model file, the caches are purged, and nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"
#include "scene/light.h"
#include "scene/object_database.h"
#include "scene/model/scene_model_loader.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"

#include "input_file_system.h"

namespace {

// "objects\\input.xml" and "materials.xml" hold the input,
// "objects\\fixed.xml" a fixed scene-model file, "units\\tank.mdl" the
// model file.
class SceneModelFiles final : public fuzz::MappedFileSystem {
public:
    std::string input;
    std::string fixed;
    std::string model_file;

    const std::string* find(const std::string& path) const override {
        const std::string name = kvr::normalize_path(path);
        if (name == "objects\\input.xml" || name == "materials.xml") return &input;
        if (name == "objects\\fixed.xml") return &fixed;
        if (name == "units\\tank.mdl") return &model_file;
        return nullptr;
    }
};

void add_model(kvr::ObjectDatabase& database, kvr::MaterialGroup* group, const char* name) {
    const std::string text(name);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    auto* source = new kvr::InterleavedArchiveGP;
    source->set_name(kvr::script::idstring(text + "_vertices"));
    source->set_vertices({{kvr::StreamFormat::float3, kvr::StreamUsage::position}}, 3, positions);
    auto* list = new kvr::TopologyArchiveIP;
    list->set_name(kvr::script::idstring(text + "_indices"));
    list->set_indices(3, {0, 1, 2});
    auto* model = new kvr::Model;
    model->set_name(kvr::script::idstring(name));
    kvr::IndexedRenderAtom atom;
    atom.geometry = {source};
    atom.indices = list;
    atom.primitive_count = 1;
    atom.vertex_count = 3;
    model->set_groups({atom}, group, {0});
    kvr::BoundingVolume volume;
    volume.min = {-1, -1, -1};
    volume.max = {1, 1, 1};
    volume.radius = 1.8f;
    volume.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    for (kvr::PersistentObject* object : {static_cast<kvr::PersistentObject*>(source),
                                          static_cast<kvr::PersistentObject*>(list),
                                          static_cast<kvr::PersistentObject*>(model)})
        database.add(object);
}

std::string fixed_model_file() {
    kvr::ObjectDatabase database;
    auto* root = new kvr::Object3D;
    root->set_name(kvr::script::idstring("root"));
    database.add(root);
    auto* paint = new kvr::Material(kvr::script::idstring("paint"));
    database.add(paint);
    auto* group = new kvr::MaterialGroup;
    group->materials = {paint};
    database.add(group);
    for (const char* name : {"hull", "turret", "wheel_l", "col_box"}) add_model(database, group, name);
    auto* lamp = new kvr::Light;
    lamp->set_name(kvr::script::idstring("lamp"));
    database.add(lamp);
    Archive out("tank.mdl", new kvr::MemoryDataStore, 0, 0, true);
    database.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

SceneModelFiles& memory_files() {
    static SceneModelFiles* const files = [] {
        kvr::start_up<kvr::StartUpLibrary::scene_model>();
        new kvr::RenderSystem("fuzz");
        kvr::init_havok_base_system();
        new kvr::BodyTemplateDatabase;
        auto* virtual_files = new kvr::VirtualFileSystem;
        auto* memory = new SceneModelFiles;
        memory->model_file = fixed_model_file();
        memory->fixed =
            "<dynamic_object><torvan file='units/tank.mdl' orientation_object='root'/>"
            "<object name='*' bounding_volume='1 1 1'/><light name='lamp' type='directional'/></dynamic_object>";
        virtual_files->mount("/", memory, true);
        return memory;
    }();
    return *files;
}

}  // namespace

namespace fuzz::scene_model_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    SceneModelFiles& files = memory_files();
    files.input.assign(reinterpret_cast<const char*>(data), size);
    kvr::SceneModelSettings settings;
    settings.object_folder = "\\objects\\";
    kvr::SceneModelLoader loader(settings);
    for (const char* name : {"input.xml", "fixed.xml", "input.xml"}) {
        try {
            loader.preload(name, false, kvr::script::idstring("fuzz"));
        } catch (const std::exception&) {
        }
    }
    loader.purge_all();
    return 0;
}

}  // namespace fuzz::scene_model_file
