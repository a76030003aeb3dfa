// Any bytes as the renderer settings file, read into display-mode parameters
// and a render settings block of every value kind; the reader either takes
// the data or raises the parser's error, and the two switches it turns off
// are back afterwards. Nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/d3d9/renderer_settings.h"
#include "online/stats_block.h"
#include "render/d3d9/d3d_render_device.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

using kvr::script::idstring;

constexpr const char* file_name = "renderer_settings.xml";

struct MemoryFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == file_name; }
};

MemoryFileSystem& memory_files() { return fuzz::mounted<MemoryFileSystem>(); }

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

namespace fuzz::renderer_settings {

int test_one_input(const std::uint8_t* data, std::size_t size) {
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

}  // namespace fuzz::renderer_settings
