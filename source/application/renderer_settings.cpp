#include "application/renderer_settings.h"

#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "render/d3d9/d3d_render_device.h"
#include "script/interned_name.h"
#include "utility/c_number.h"
#include "utility/error.h"
#include "utility/virtual_file_system.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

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

void read_device(const XMLNode& element, kvr::wd3d::D3DRenderDeviceParameters& parameters) {
    parameters.adapter = element.parameter("adapter");
    parameters.set_windowed(element.parameter("windowed") == "true");
    float width = 0.0f;
    float height = 0.0f;
    element.read_vector2(width, height, interned<"resolution">());
    parameters.set_resolution(width, height);
    parameters.set_refresh_rate(kvr::c_atoi(element.parameter("refresh_rate")));
}

void read_variables(const XMLNode& element, StatsBlock& block) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& variable = **it;
        if (variable.name_id() != interned<"variable">()) continue;
        const std::string* name = variable.find_parameter(interned<"name">(), nullptr);
        const std::string* value = variable.find_parameter(interned<"value">(), nullptr);
        if (name == nullptr || value == nullptr) continue;
        const std::int32_t index = block.find_value(kvr::script::idstring(*name));
        switch (block.value_type_at(index)) {
        case StatsBlock::kind_number:
            block.set_number_at(index, static_cast<float>(kvr::c_atof(*value)));
            break;
        case StatsBlock::kind_string:
            block.set_string_at(index, *value);
            break;
        case StatsBlock::kind_boolean:
            block.set_bool_at(index, *value == "true");
            break;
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
    for (auto it = document.root.children_begin(XMLNode::element); it != document.root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (element.name_id() == interned<"d3d_device">()) {
            read_device(element, parameters);
        } else if (element.name_id() == interned<"render_settings">()) {
            read_variables(element, render_settings);
        }
    }
    return true;
}

std::unique_ptr<StatsBlock> make_render_settings(const kvr::StatsBlockDatabase& templates) {
    if (!templates.has_template(interned<"render_settings">())) {
        throw kvr::ErrorWithCStack("[Application] The stats-block template \"render_settings\" is missing");
    }
    auto block = std::make_unique<StatsBlock>(templates.get_template(interned<"render_settings">()));
    block->register_members();
    return block;
}
