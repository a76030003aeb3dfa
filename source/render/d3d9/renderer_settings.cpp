#include "render/d3d9/renderer_settings.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "application/context/context_settings.h"

#include "online/stats_block.h"
#include "render/d3d9/d3d_render_device.h"
#include "script/interned_name.h"
#include "utility/files/Archive.h"
#include "utility/files/file_writer.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/text/number_reader.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

using kvr::StatsBlock;
using kvr::XMLNode;
using kvr::script::interned;

namespace {

// Turns the file-access log off for its scope, and back on when it was on.
class AccessLogPause {
public:
    AccessLogPause() : was_on_(kvr::VirtualFileSystem::exists() && kvr::VirtualFileSystem::instance().access_logging()) {
        if (was_on_) kvr::VirtualFileSystem::instance().set_access_logging(false);
    }
    AccessLogPause(const AccessLogPause&) = delete;
    AccessLogPause& operator=(const AccessLogPause&) = delete;
    ~AccessLogPause() {
        if (was_on_ && kvr::VirtualFileSystem::exists()) kvr::VirtualFileSystem::instance().set_access_logging(true);
    }

private:
    bool was_on_;
};

struct ScreenSize {
    float width = 0.0f;
    float height = 0.0f;
};

// A resolution that is not one or two numbers ("800x600"), or a size past
// what any screen has (it would overflow the window's pixel sizes), marks a
// damaged file. Checked before anything is applied; an absent one is 0 x 0.
ScreenSize checked_resolution(const XMLNode& element) {
    ScreenSize size;
    const std::string* text = element.find_parameter(interned<"resolution">(), nullptr);
    if (text == nullptr) return size;
    constexpr float largest = kvr::wd3d::D3DRenderDevice::max_mode_size;
    float read[2] = {};
    std::size_t count = 0;
    if (kvr::read_float_list(*text, read, 2, count) == kvr::NumberFault::none) {
        size = {read[0], count == 2 ? read[1] : read[0]};
        if (size.width >= 0.0f && size.width <= largest && size.height >= 0.0f && size.height <= largest)
            return size;
    }
    throw kvr::ErrorWithCStack("[Application] " + element.location_text() + ": the resolution \"" + *text +
                               "\" is no screen size (one or two numbers of 0 to " +
                               std::to_string(static_cast<int>(largest)) + " pixels)");
}

void read_device(const XMLNode& element, ScreenSize size, kvr::wd3d::D3DRenderDeviceParameters& parameters) {
    parameters.adapter = element.parameter("adapter");
    parameters.device = element.parameter("device");
    bool windowed = false;
    element.read_bool(windowed, interned<"windowed">());
    parameters.set_windowed(windowed);
    parameters.set_resolution(size.width, size.height);
    std::int32_t refresh_rate = 0;
    element.read_int(refresh_rate, interned<"refresh_rate">(), {0, std::numeric_limits<std::int32_t>::max()});
    parameters.set_refresh_rate(refresh_rate);
}

void read_variables(const XMLNode& element, StatsBlock& block) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& variable = **it;
        if (variable.name_id() != interned<"variable">()) continue;
        const std::string* name = variable.find_parameter(interned<"name">(), nullptr);
        const std::string* value = variable.find_parameter(interned<"value">(), nullptr);
        if (name == nullptr || value == nullptr) continue;
        const std::int32_t index = block.find_value(kvr::script::idstring(*name));
        if (index < 0) {
            std::vector<std::string> names;
            for (std::int32_t i = 0; i < block.value_count(); ++i) names.push_back(block.name_at(i).text());
            kvr::warn_data_value("Application", variable, interned<"name">(),
                                 "names no render setting; it is ignored",
                                 std::vector<std::string_view>(names.begin(), names.end()));
            continue;
        }
        switch (block.value_type_at(index)) {
            case StatsBlock::kind_number: {
                // A brightness of "nan" or "inf" would black the screen out.
                const kvr::NumberReading<float> number = kvr::read_float_number(*value);
                if (!number) {
                    variable.warn_unread(interned<"value">(), *value,
                                         kvr::number_fault_text(number, kvr::NumberRange<float>{}) +
                                             "; the setting keeps its value");
                    break;
                }
                block.set_number_at(index, number.value);
                break;
            }
        case StatsBlock::kind_string:
            block.set_string_at(index, *value);
            break;
        case StatsBlock::kind_boolean: {
            bool on = false;
            if (variable.read_bool(on, interned<"value">())) block.set_bool_at(index, on);
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace

bool read_renderer_settings(kvr::wd3d::D3DRenderDeviceParameters& parameters, StatsBlock& render_settings,
                            const std::string& path) {
    const AccessLogPause no_log;
    const kvr::XMLCacheWritingGuard no_cache;
    kvr::XMLParser document;
    if (!document.load_file(path)) return false;
    std::vector<ScreenSize> sizes;
    const kvr::XMLReadCheck check("Application");
    for (auto it = document.root.children_begin(XMLNode::element); it != document.root.children_end(); ++it) {
        if ((*it)->name_id() == interned<"d3d_device">()) sizes.push_back(checked_resolution(**it));
    }
    std::size_t device = 0;
    for (auto it = document.root.children_begin(XMLNode::element); it != document.root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (element.name_id() == interned<"d3d_device">()) {
            read_device(element, sizes[device++], parameters);
        } else if (element.name_id() == interned<"render_settings">()) {
            read_variables(element, render_settings);
        }
    }
    check.report(document.root);
    return true;
}

namespace {

// The smallest mode the settings file offers, and the mode it prefers.
constexpr float min_mode_width = 800.0f;
constexpr float min_mode_height = 600.0f;
constexpr float preferred_width = 800.0f;
constexpr float preferred_height = 600.0f;
constexpr float preferred_refresh_rate = 60.0f;

std::string integer_text(float value) { return std::to_string(static_cast<std::int32_t>(value)); }

// The system names adapters and drivers: in the comment a "--" would end
// it (or break the file), so dashes are kept apart.
std::string comment_text(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if (c == '-' && !kept.empty() && kept.back() == '-') kept += ' ';
        kept += c;
    }
    return kept;
}

}  // namespace

kvr::wd3d::AdapterList list_adapters() {
    kvr::wd3d::AdapterList adapters = kvr::wd3d::enumerate_adapters();
    kvr::wd3d::remove_small_display_modes(adapters, min_mode_width, min_mode_height);
    if (kvr::wd3d::no_display_modes(adapters)) adapters = kvr::wd3d::enumerate_adapters();
    return adapters;
}

int default_display_mode(const kvr::wd3d::AdapterInfo& adapter) {
    int best = -1;
    double best_distance = 0.0;
    for (std::size_t i = 0; i < adapter.modes.size(); ++i) {
        const kvr::wd3d::DisplayMode& mode = adapter.modes[i];
        const double dw = preferred_width - mode.width;
        const double dh = preferred_height - mode.height;
        const double dr = preferred_refresh_rate - static_cast<double>(mode.refresh_rate);
        const double distance = std::sqrt(dw * dw + dh * dh + dr * dr);
        if (best < 0 || distance < best_distance) {
            best = static_cast<int>(i);
            best_distance = distance;
        }
    }
    return best;
}

std::string renderer_settings_text(const kvr::wd3d::AdapterList& adapters, bool default_to_fullscreen) {
    std::string text = "<!--\n\n\tHardware supported configurations:\n\n";
    for (const kvr::wd3d::AdapterInfo& adapter : adapters) {
        text += "\tAdapter: " + comment_text(adapter.description) + "\n";
        text += "\t\t(Driver: " + comment_text(adapter.driver) + ")\n\n";
        text += "\t\tModes (width x height x refresh):\n";
        for (const kvr::wd3d::DisplayMode& mode : adapter.modes) {
            text += "\t\t\t" + integer_text(mode.width) + "x" + integer_text(mode.height) + "x" +
                    std::to_string(mode.refresh_rate) + "\n";
        }
        text += "\n";
    }
    text += "-->\n";

    const int chosen = adapters.empty() ? -1 : default_display_mode(adapters.front());
    if (chosen < 0) {
        text += "<!-- FAILED WRITING DEFAULT CONFIGURATION, NO AVAILABLE DISPLAY MODES ON ANY ADAPTERS -->\n";
        return text;
    }
    const kvr::wd3d::DisplayMode& mode = adapters.front().modes[static_cast<std::size_t>(chosen)];
    text += "<renderer_config>\n\t<d3d_device\n";
    text += "\t\tadapter = \"" + kvr::escape_xml_attribute(adapters.front().description) + "\"\n";
    text += "\t\tresolution = \"" + integer_text(mode.width) + " " + integer_text(mode.height) + "\"\n";
    text += std::string("\t\twindowed = \"") + (default_to_fullscreen ? "false" : "true") + "\"\n";
    text += "\t\trefresh_rate = \"" + std::to_string(mode.refresh_rate) + "\"\n";
    text += "\t/>\n</renderer_config>\n";
    return text;
}

namespace {

// A new data folder need not have "\\data\\settings\\" yet.
void make_folders_above(const std::string& file) {
    kvr::VirtualFileSystem& files = kvr::VirtualFileSystem::instance();
    for (std::size_t cut = file.find_first_of("\\/", 1); cut != std::string::npos;
         cut = file.find_first_of("\\/", cut + 1)) {
        const std::string folder = file.substr(0, cut);
        if (!files.exists(folder)) files.make_dir(folder);
    }
}

}  // namespace

std::string keep_damaged_renderer_settings(const std::string& file) {
    if (!kvr::VirtualFileSystem::exists()) return {};
    const AccessLogPause no_log;
    const std::string copy = file + ".bad";
    try {
        Archive source = kvr::VirtualFileSystem::open_file(file, "r");
        if (source.store() == nullptr || source.size() <= 0) return {};
        std::string bytes(static_cast<std::size_t>(source.size()), '\0');
        bytes.resize(source.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        std::string failure;
        if (!kvr::write_bytes_whole(copy, bytes, failure))
            return "[Application] " + file + " could not be used and is written anew; keeping a copy as " + copy +
                   " failed: " + failure;
    } catch (const std::exception& error) {
        return "[Application] " + file + " could not be used and is written anew; keeping a copy as " + copy +
               " failed: " + kvr::error_text(error);
    }
    return "[Application] " + file + " could not be used and is written anew; the old file is kept as " + copy;
}

void write_renderer_settings(const std::string& file) {
    const std::string target = file.empty() ? "renderer_settings.xml" : file;
    if (!kvr::VirtualFileSystem::exists()) throw kvr::ErrorWithCStack("[Application] Cannot write " + target);
    const AccessLogPause no_log;
    const ContextSettings* settings = kvr::Singleton<ContextSettings>::instance();
    const bool fullscreen = settings == nullptr || settings->default_to_fullscreen();
    const std::string text = renderer_settings_text(list_adapters(), fullscreen);
    try {
        make_folders_above(target);
    } catch (const std::exception& error) {
        throw kvr::ErrorWithCStack("[Application] Cannot write " + target + ": " + kvr::error_text(error));
    }
    // The text alone: a settings file is read as text, and a NUL byte at its
    // end is no XML.
    // A file system that refuses by throwing (not only the disk's own
    // errors) is said with the file too.
    std::string failure;
    bool written = false;
    try {
        written = kvr::write_bytes_whole(target, text, failure);
    } catch (const std::exception& error) {
        failure = kvr::error_text(error);
    }
    if (!written) throw kvr::ErrorWithCStack("[Application] Cannot write " + target + ": " + failure);
}
