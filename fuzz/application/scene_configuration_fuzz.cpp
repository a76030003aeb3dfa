// Any bytes as the scene configuration file. The reading either fills the
// table (the world's entry always there, every other entry with its own
// scene) or raises its error and leaves the table as it was. Nothing
// crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/scene_configuration.h"
#include "scene/scene_manager.h"
#include "utility/error.h"
#include "utility/virtual_file_system.h"

namespace {

constexpr const char* file_name = "scenes.xml";

class MemoryFileSystem : public kvr::FileSystem {
public:
    std::string bytes;

    bool exists(const std::string& path) override { return path == file_name; }
    std::string locate(const std::string& path, std::uint64_t*, std::int64_t*) override { return path; }
    std::string system_path(const std::string& path) override { return path; }
    std::string full_path(const std::string& path) override { return path; }
    Archive open(const std::string& path, const std::string& mode) override {
        if (!exists(path) || mode != "r") return Archive();
        return Archive(path, new kvr::ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                       static_cast<std::int64_t>(bytes.size()), false);
    }
    bool make_dir(const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>&, const std::string&, const std::string&, bool) override {}
    std::uint64_t modification_time(const std::string&) override { return 0; }
};

MemoryFileSystem& memory_files() {
    static MemoryFileSystem* const files = [] {
        auto* virtual_files = new kvr::VirtualFileSystem;
        auto* memory = new MemoryFileSystem;
        virtual_files->mount("/", memory, true);
        return memory;
    }();
    return *files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
