// Any bytes as a scene XML file (and as the material file and a second
// object file it may name), loaded by a scene manager over a memory file
// system that also holds a fixed object file with a light, a camera, a node
// and the light set of all lights. Loading either succeeds or raises an
// error; then the scene updates, unloads and loads again, and nothing
// crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "render/render_system.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_database.h"
#include "scene/scene_manager.h"
#include "utility/files/virtual_file_system.h"

#include "input_file_system.h"

namespace {

// "scene.xml" and "materials.xml" hold the input; "objects.torvan" the fixed
// objects; "input.torvan" the input again.
class SceneFiles final : public fuzz::MappedFileSystem {
public:
    std::string input;
    std::string objects;

    const std::string* find(const std::string& path) const override {
        if (path == "scene.xml" || path == "materials.xml" || path == "input.torvan") return &input;
        if (path == "objects.torvan") return &objects;
        return nullptr;
    }
};

std::string fixed_objects() {
    kvr::ObjectDatabase database;
    auto* light = new kvr::Light;
    light->set_name(kvr::script::idstring("lamp"));
    auto* camera = new kvr::Camera;
    camera->set_name(kvr::script::idstring("eye"));
    auto* node = new kvr::Object3D;
    node->set_name(kvr::script::idstring("node"));
    node->set_parent(light);
    auto* all = new kvr::LightSet;
    all->set_name(kvr::script::idstring("LightSet:All Lights"));
    all->lights.push_back(light);
    for (kvr::PersistentObject* object : {static_cast<kvr::PersistentObject*>(light),
                                          static_cast<kvr::PersistentObject*>(camera),
                                          static_cast<kvr::PersistentObject*>(node),
                                          static_cast<kvr::PersistentObject*>(all)})
        database.add(object);
    Archive out("objects.torvan", new kvr::MemoryDataStore, 0, 0, true);
    database.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

SceneFiles& memory_files() {
    static SceneFiles* const files = [] {
        kvr::start_up<kvr::StartUpLibrary::scene>();
        new kvr::RenderSystem("fuzz");
        auto* virtual_files = new kvr::VirtualFileSystem;
        auto* memory = new SceneFiles;
        memory->objects = fixed_objects();
        virtual_files->mount("/", memory, true);
        return memory;
    }();
    return *files;
}

}  // namespace

namespace fuzz::scene_xml {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    SceneFiles& files = memory_files();
    files.input.assign(reinterpret_cast<const char*>(data), size);
    Underlay scene("\\data\\textures\\fuzz\\");
    for (int round = 0; round < 2; ++round) {
        try {
            scene.load("scene.xml");
        } catch (const std::exception&) {
        }
        scene.update();
    }
    scene.unload();
    return 0;
}

}  // namespace fuzz::scene_xml
