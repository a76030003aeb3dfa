// Any bytes as the renderer settings file, read into display-mode parameters
// and a render settings block of every value kind; the reader either takes
// the data or raises the parser's error, and the two switches it turns off
// are back afterwards. Nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/renderer_settings.h"
#include "online/stats_block.h"
#include "render/d3d9/d3d_render_device.h"
#include "utility/error.h"
#include "utility/virtual_file_system.h"
#include "xml/xml_parser.h"

namespace {

using kvr::script::idstring;

constexpr const char* file_name = "renderer_settings.xml";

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

// The values the game's template has, one of each kind the reader writes
// and one it skips.
kvr::StatsBlock& render_settings() {
    static kvr::StatsBlock* const block = [] {
        auto* made = new kvr::StatsBlock;
        made->add_value(idstring("fullscreen"), kvr::StatsBlock::kind_boolean);
        made->add_value(idstring("brightness"), kvr::StatsBlock::kind_number);
        made->add_value(idstring("texture_quality"), kvr::StatsBlock::kind_string);
        made->add_value(idstring("resolution"), kvr::StatsBlock::kind_vector);
        made->register_members();
        return made;
    }();
    return *block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    memory_files().bytes.assign(reinterpret_cast<const char*>(data), size);
    kvr::set_xml_cache_writing(true);
    kvr::wd3d::D3DRenderDeviceParameters parameters;
    try {
        read_renderer_settings(parameters, render_settings(), file_name);
    } catch (const kvr::ErrorWithCStack&) {
    }
    if (!kvr::xml_cache_writing_enabled()) std::abort();
    return 0;
}
