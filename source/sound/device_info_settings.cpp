// The renderer part of the sound settings file and the sound-card
// workarounds.
#include <algorithm>
#include <exception>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "sound/device_info.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace openal {

using kvr::XMLNode;
using kvr::script::interned;

namespace {

// An absent or empty criterion matches every card.
bool criterion_matches(const XMLNode& entry, idstring attribute, const std::string& value, bool anywhere) {
    const std::string* wanted = entry.find_parameter(attribute, nullptr);
    if (wanted == nullptr || wanted->empty()) return true;
    return anywhere ? value.find(*wanted) != std::string::npos : value == *wanted;
}

bool hack_applies(const XMLNode& entry, const SoundCard& card) {
    return criterion_matches(entry, interned<"name">(), card.description, false) &&
           criterion_matches(entry, interned<"match_name">(), card.description, true) &&
           criterion_matches(entry, interned<"id">(), card.hardware_id, false) &&
           criterion_matches(entry, interned<"driver">(), card.driver_name, false) &&
           criterion_matches(entry, interned<"driver_version">(), card.driver_version, false);
}

}  // namespace

void DeviceInfo::load_settings(const std::string& path, const SoundCard& card) {
    if (!probed_) {
        enumerate_renderers();
        probed_default_ = default_renderer;
        probed_renderers_ = renderers;
        probed_ = true;
    } else {
        default_renderer = probed_default_;
        renderers = probed_renderers_;
    }
    if (path.empty()) return;
    kvr::XMLParser document;
    if (!load_settings_file(document, path)) return;
    bool settings_seen = false;
    const XMLNode& root = document.root;
    // The file's other elements are the sound device's, which checks them.
    const kvr::XMLReadCheck check("Sound");
    for (auto child = root.children_begin(XMLNode::element); child != root.children_end(); ++child) {
        const XMLNode& element = **child;
        const idstring name = element.name_id();
        if (name == interned<"devices">()) {
            read_entries(element, true);
        } else if (name == interned<"quality_settings">()) {
            read_entries(element, false);
        } else if (name == interned<"settings">()) {
            read_settings_element(element);
            settings_seen = true;
        } else if (name == interned<"soundcard_hacks">()) {
            read_soundcard_hacks(element, card);
        } else {
            continue;
        }
        check.report(element);
    }
    apply_soundcard_hacks();
    if (!settings_seen || !acceptable(settings_renderer)) autodetect_settings();
}

bool DeviceInfo::load_settings_file(kvr::XMLParser& document, const std::string& path) {
    std::string reason;
    try {
        if (document.load_file(path)) {
            settings_problem_said_.clear();
            return true;
        }
    } catch (const std::exception& error) {
        reason = error.what();
    }
    std::string problem;
    if (reason.empty() && kvr::VirtualFileSystem::exists() &&
        !kvr::VirtualFileSystem::instance().exists(path)) {
        problem = "No sound settings file \"" + path + "\"";
    } else {
        problem = "Cannot read the sound settings \"" + path + "\"" + (reason.empty() ? "" : ": " + reason);
    }
    if (problem != settings_problem_said_) {
        settings_problem_said_ = problem;
        kvr::script::warn("Sound", problem + "; sound runs without its banks, on default settings");
    }
    return false;
}

void DeviceInfo::read_entries(const XMLNode& element, bool devices) {
    if (devices) {
        device_settings.clear();
    } else {
        qualities.clear();
    }
    for (auto child = element.children_begin(XMLNode::element); child != element.children_end(); ++child) {
        const XMLNode& entry = **child;
        idstring name;
        std::int32_t min_voices = 0;
        std::int32_t max_voices = 32;
        entry.read_id(name, interned<"name">());
        entry.read_int(min_voices, interned<"min_voices">());
        entry.read_int(max_voices, interned<"max_voices">());
        if (devices) {
            bool require_eax = false;
            entry.read_bool(require_eax, interned<"require_eax">());
            device_settings.push_back({name, min_voices, max_voices, require_eax});
        } else {
            qualities.push_back({name, min_voices, max_voices});
        }
    }
}

void DeviceInfo::read_settings_element(const XMLNode& element) {
    bool autodetect = false;
    element.read_bool(autodetect, interned<"autodetect">());
    if (autodetect) {
        // The rest is for when the settings are not detected.
        element.mark_tree_read();
        autodetect_settings();
        return;
    }
    element.read_bool(settings_eax, interned<"eax">());
    element.read_id(settings_renderer, interned<"renderer">());
    element.read_id(settings_quality, interned<"quality">());
}

void DeviceInfo::read_soundcard_hacks(const XMLNode& element, const SoundCard& card) {
    disable_custom_device = false;
    disable_custom_device_eax = false;
    disable_hardware_device = false;
    disable_hardware_device_eax = false;
    clamp_custom_voices = 10000;
    clamp_hardware_voices = 10000;
    for (auto child = element.children_begin(XMLNode::element); child != element.children_end(); ++child) {
        const XMLNode& entry = **child;
        if (!hack_applies(entry, card)) {
            // Another card's: right, and not this machine's to read.
            entry.mark_tree_read();
            continue;
        }
        entry.read_bool(disable_custom_device, interned<"disable_custom_device">());
        entry.read_bool(disable_custom_device_eax, interned<"disable_custom_device_eax">());
        entry.read_int(clamp_custom_voices, interned<"clamp_custom_voices">());
        entry.read_bool(disable_hardware_device, interned<"disable_hardware_device">());
        entry.read_bool(disable_hardware_device_eax, interned<"disable_hardware_device_eax">());
        entry.read_int(clamp_hardware_voices, interned<"clamp_hardware_voices">());
    }
}

void DeviceInfo::apply_soundcard_hacks() {
    std::erase_if(renderers, [this](const RendererInfo& info) {
        return (info.kind == RendererInfo::custom && disable_custom_device) ||
               (info.kind == RendererInfo::hardware && disable_hardware_device);
    });
    for (RendererInfo& info : renderers) {
        if (info.kind == RendererInfo::software) continue;
        const bool custom = info.kind == RendererInfo::custom;
        if (custom ? disable_custom_device_eax : disable_hardware_device_eax) {
            info.eax_version = 0;
            info.eax_emulated_version = 0;
        }
        info.voices = std::min(info.voices, custom ? clamp_custom_voices : clamp_hardware_voices);
    }
}

}  // namespace openal
