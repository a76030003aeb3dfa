#include "xml/data_mistakes.h"

#include <exception>

#include "script/script_warning.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/near_name.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

// A value of a broken file may be long: enough of it to find it.
std::string shown_value(const std::string& value) {
    constexpr std::size_t shown = 60;
    return value.size() > shown ? value.substr(0, shown) + "..." : value;
}

std::string node_place(const XMLNode& node) {
    return node.source().empty() ? script::calling_position() : node.location_text();
}

// Asked of a file system that may refuse (a path outside its root): a
// refusal counts as "not there".
bool path_is_there(VirtualFileSystem& files, const std::string& path, bool folder) {
    try {
        return folder ? files.is_dir(path) : files.exists(path) && !files.is_dir(path);
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> folder_entries(VirtualFileSystem& files, const std::string& folder, bool folders) {
    std::vector<std::string> names;
    try {
        files.list(names, folder, "*", folders);
    } catch (const std::exception&) {
        names.clear();
    }
    return names;
}

}  // namespace

std::string DataPlace::text() const {
    if (where.empty()) return said;
    return said.empty() ? where : where + ": " + said;
}

DataPlace data_value_place(const XMLNode& node, script::idstring attribute) {
    const std::string* value = node.find_parameter(attribute, nullptr);
    DataPlace place{node_place(node), {}, value != nullptr ? *value : std::string()};
    place.said = attribute.text() + "=\"" + shown_value(place.value) + "\"";
    return place;
}

DataPlace data_element_place(const XMLNode& node) {
    // An element is known by its name, when it has one.
    const std::string* name = node.find_parameter(script::idstring("name"), nullptr);
    std::string said = "<" + node.name();
    if (name != nullptr) said += " name=\"" + shown_value(*name) + "\"";
    return {node_place(node), said + ">", {}};
}

std::string data_origin(const DataPlace& place) {
    const std::string text = place.text();
    return text.empty() ? text : " (in " + text + ")";
}

namespace {

std::string place_text(const DataPlace& place, std::string_view what,
                       const std::vector<std::string_view>& known) {
    std::string text = place.said.empty() ? std::string(what) : place.said + " " + std::string(what);
    if (!known.empty()) text += did_you_mean(place.value, known);
    return text;
}

}  // namespace

void warn_data_place(std::string_view component, const DataPlace& place, std::string_view what,
                     const std::vector<std::string_view>& known) {
    script::warn(component, place_text(place, what, known), place.where);
}

void warn_data_place_once(std::string_view component, const DataPlace& place, std::string_view what,
                          const std::vector<std::string_view>& known) {
    script::warn_once(component, place_text(place, what, known), place.where);
}

void warn_data_value_once(std::string_view component, const XMLNode& node, script::idstring attribute,
                          std::string_view what, const std::vector<std::string_view>& known) {
    const DataPlace place = data_value_place(node, attribute);
    script::warn_once(component, place_text(place, what, known), place.where);
}

void warn_data_value(std::string_view component, const XMLNode& node, script::idstring attribute,
                     std::string_view what, const std::vector<std::string_view>& known) {
    warn_data_place(component, data_value_place(node, attribute), what, known);
}

std::string absent_attribute_hint(const XMLNode& node, script::idstring attribute) {
    const script::idstring slip = node.take_near_unread_parameter(attribute);
    if (slip.empty()) return {};
    return " (attribute \"" + slip.text() + "\" is not read: did you mean \"" + attribute.text() + "\"?)";
}

bool data_path_is_there(const std::string& path, bool folder) {
    if (!VirtualFileSystem::exists()) return true;
    return path_is_there(VirtualFileSystem::instance(), path, folder);
}

void warn_named_twice(std::string_view component, const XMLNode& node, script::idstring attribute,
                      std::string_view kind, std::string_view first, std::string_view consequence) {
    std::string what = "names a second " + std::string(kind);
    if (!first.empty()) what += " (the first at " + std::string(first) + ")";
    warn_data_value(component, node, attribute, what + "; " + std::string(consequence));
}

std::string did_you_mean_path(const std::string& path, bool folder) {
    if (!VirtualFileSystem::exists()) return {};
    VirtualFileSystem& files = VirtualFileSystem::instance();
    if (path.empty() || path_is_there(files, path, folder)) return {};
    std::vector<std::string> steps;
    split_string(steps, normalize_path(path), "\\", false);
    const bool leading = is_path_separator(path.front());
    std::string found = leading ? "\\" : "";
    bool changed = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const bool last = i + 1 == steps.size();
        const bool wants_folder = !last || folder;
        const std::string next = found + steps[i];
        if (path_is_there(files, next, wants_folder)) {
            found = last ? next : next + "\\";
            continue;
        }
        const std::vector<std::string> entries = folder_entries(files, found, wants_folder);
        const std::vector<std::string_view> candidates(entries.begin(), entries.end());
        const std::string near = nearest_name(steps[i], candidates);
        if (near.empty()) return {};
        changed = true;
        found += last ? near : near + "\\";
    }
    return changed ? " (did you mean " + found + "?)" : std::string();
}

}  // namespace kvr
