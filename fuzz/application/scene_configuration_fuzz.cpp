// Any bytes as the scene configuration file. The reading either fills the
// table (the world's entry always there, every other entry with its own
// scene) or raises its error and leaves the table as it was. Nothing
// crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scene/scene_configuration.h"
#include "scene/scene_manager.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

constexpr const char* file_name = "scenes.xml";

struct MemoryFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == file_name; }
};

MemoryFileSystem& memory_files() { return fuzz::mounted<MemoryFileSystem>(); }

}  // namespace

namespace fuzz::scene_configuration {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    memory_files().bytes.assign(reinterpret_cast<const char*>(data), size);
    SceneTable scenes;
    try {
        read_scene_configuration(scenes, file_name, nullptr, "\\data\\textures\\");
    } catch (const kvr::ErrorWithCStack&) {
        if (!scenes.empty()) std::abort();
        return 0;
    }
    for (const auto& [name, entry] : scenes) {
        const bool world = name == kvr::script::idstring(world_scene_name);
        if (world != (entry.scene == nullptr) || entry.scene != entry.owned_scene.get()) std::abort();
    }
    if (scenes.empty()) std::abort();
    return 0;
}

}  // namespace fuzz::scene_configuration
