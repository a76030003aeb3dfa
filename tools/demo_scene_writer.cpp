// demo_scene_writer FOLDER
//
// Writes FOLDER/gallery.torvan, the object archive of the demo's scene
// "gallery" (demo/data/scenes/): a crane whose arm a key-framed position
// swings up over four seconds, a spot light in the light set of all lights,
// a camera, and after them one object of every other class that archives
// hold, in the order the libraries registered them. The engine's own writer
// saves it, so loading it in the demo shows that the running engine knows
// every class that archives may hold; ctest writes it again into the build
// folder and compares (test demo_scene), so the file keeps up with the
// classes as they come.
//
// Exits 0 once written, 1 on an error (printed), 2 on wrong usage.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

#include "animation/value_controllers.h"
#include "application/start_up.h"
#include "platform/system/install_system.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "utility/files/virtual_file_system.h"

namespace {

using namespace kvr;

template <class T>
T* named(ObjectDatabase& database, const char* name, std::set<std::uint32_t>& held) {
    auto* object = new T;
    object->set_name(script::idstring(name));
    database.add(object);
    held.insert(T::class_id);
    return object;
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

    for (const Registry::Entry& entry : start_up().entries()) {
        if (entry.create == nullptr || !held.insert(entry.class_id).second) continue;
        database.add(entry.create());
    }

    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    Archive out = VirtualFileSystem::open_file("gallery.torvan", "w");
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
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo_scene_writer: %s\n", error.what());
        return 1;
    }
}
