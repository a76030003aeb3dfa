#include "game/units/unit_database.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/member_set.h"
#include "script/script_value.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

using kvr::script::interned;
using kvr::script::ScriptValue;
using kvr::script::ScriptVector;

UnitDatabase::UnitDatabase(const kvr::StatsBlockDatabase* templates)
    : templates_(templates), extension_factory_(std::make_unique<kvr::UED_Factory>()) {
    extension_factory_->register_standard_creators();
}

UnitDatabase::~UnitDatabase() {
    // The records leave the map before any goes: their descriptions run
    // their classes' "destroy", which may ask the database for a record.
    // (Records that a "destroy" files meanwhile go the same way.)
    while (!units_.empty()) {
        std::map<idstring, std::unique_ptr<UnitData>> records;
        records.swap(units_);
        records.clear();
    }
    extension_factory_.reset();
}

void UnitDatabase::load(const std::string& folder) {
    std::string start = folder;
    if (start.empty() || !kvr::is_path_separator(start.back())) start += '\\';
    scan_folder(start);
    // Names of other types, known once every type is read.
    std::vector<std::string_view> known;
    for (const auto& [name, record] : units_) known.push_back(name.text());
    for (const auto& [name, record] : units_) {
        for (const UnitData::NamedType& named : record->named_types()) {
            if (units_.count(named.name) != 0) continue;
            kvr::warn_data_place("UnitDatabase", named.place,
                                 std::string("names no unit type; ") + named.without, known);
        }
    }
}

void UnitDatabase::scan_folder(const std::string& folder) {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    kvr::VirtualFileSystem::list_files(folders, folder, "*.*", true);
    kvr::VirtualFileSystem::list_files(files, folder, "u_*.xml", false);
    for (const std::string& name : folders) scan_folder(folder + name + '\\');
    for (const std::string& name : files) load_file(folder + name);
    // Unit types in a file of another name are never read: said, since the
    // types then "do not exist" far from the reason.
    std::vector<std::string> others;
    kvr::VirtualFileSystem::list_files(others, folder, "*.xml", false);
    for (const std::string& name : others) {
        if (name.starts_with("u_")) continue;
        const std::string root = kvr::XMLFileReader::root_element_name(folder + name);
        if (root != "units" && root != "unit") continue;
        kvr::script::warn("UnitDatabase",
                          folder + name +
                              " holds unit types but is not read: only files named "
                              "u_*.xml are (rename it u_" +
                              name + ")",
                          std::string());
    }
}

void UnitDatabase::load_file(const std::string& path) {
    // A file that does not parse (cut short, emptied, a tag misspelt) is
    // said, and its types are missing where they are asked for; the other
    // files' types stay, and the game goes on.
    const kvr::ScopedFlagRestore restore(kvr::xml_rethrow_enabled(), &kvr::set_xml_rethrow);
    kvr::set_xml_rethrow(false);
    kvr::XMLParser document;
    std::string reason;
    if (!kvr::XMLFileReader::try_load(document, path, &reason)) {
        kvr::script::warn("UnitDatabase",
                          "Cannot read " + path + ": " + reason + "; its unit types are not read",
                          std::string());
        return;
    }
    const kvr::XMLNode& root = document.root;
    const kvr::XMLReadCheck check("UnitDatabase");
    if (root.name_id() == interned<"units">()) {
        for (auto it = root.children_begin(kvr::XMLNode::element); it != root.children_end(); ++it) {
            if ((*it)->name_id() == interned<"unit">()) read_unit(**it);
        }
    } else if (root.name_id() == interned<"unit">()) {
        read_unit(root);
    } else {
        return;
    }
    check.report(root);
}

void UnitDatabase::read_unit(const kvr::XMLNode& element) {
    idstring name;
    if (!element.read_id(name, interned<"name">())) {
        element.mark_tree_read();
        kvr::script::warn("UnitDatabase", "a <unit> without a name is not read", element.location_text());
        return;
    }
    if (const auto kept = units_.find(name); kept != units_.end()) {
        element.mark_tree_read();
        // A folder loaded again reads its definitions again: each is said once.
        const std::string place = element.location_text();
        if (kept->second->place() != place && said_again_.insert(place).second) {
            kvr::script::warn("UnitDatabase",
                              "the unit type \"" + name.text() + "\" is defined again (first at " +
                                  kept->second->place() + "); this definition is not read",
                              place);
        }
        return;
    }
    auto record = std::make_unique<UnitData>(name, templates_, extension_factory_.get());
    record->read(element);
    record->set_database(this);
    record->set_member_table(member_table_for(*record));
    units_.emplace(name, std::move(record));
}

UnitDatabase::UnitData* UnitDatabase::get_unit_data(idstring name) const {
    const auto found = units_.find(name);
    return found != units_.end() ? found->second.get() : nullptr;
}

UnitDatabase::UnitData* UnitDatabase::script_unit_data(idstring name) const {
    if (UnitData* found = get_unit_data(name)) return found;
    std::vector<std::string_view> known;
    for (const auto& [type, record] : units_) known.push_back(type.text());
    kvr::script::warn("UnitDatabase", "get_unit_data: No unit type \"" + name.text() +
                                          "\"; the answer is void" + kvr::did_you_mean(name.text(), known));
    return nullptr;
}

ScriptVector* UnitDatabase::get_unit_data_by_type(idstring type) const {
    auto* records = new ScriptVector(true);
    std::set<std::string_view> kinds;
    for (const auto& [name, record] : units_) {
        if (record->type() == type) records->push_back(ScriptValue::from_object(record.get()));
        kinds.insert(record->type().text());
    }
    // A kind is the data's own word, compared only here: a slip on either
    // side would otherwise answer an empty list in silence.
    if (records->size() == 0) {
        const std::vector<std::string_view> known(kinds.begin(), kinds.end());
        kvr::script::warn("UnitDatabase", "get_unit_data_by_type: No unit type of the kind \"" + type.text() +
                                              "\"; the answer is empty" +
                                              kvr::did_you_mean(type.text(), known));
    }
    return records;
}

ScriptVector* UnitDatabase::get_all_unit_data() const {
    auto* records = new ScriptVector(true);
    for (const auto& [name, record] : units_) records->push_back(ScriptValue::from_object(record.get()));
    return records;
}

ScriptVector* UnitDatabase::get_unit_types() const {
    std::set<idstring> types;
    for (const auto& [name, record] : units_) types.insert(record->type());
    auto* names = new ScriptVector(true);
    for (const idstring type : types) names->push_back(ScriptValue::from_string(type.text()));
    return names;
}

void UnitDatabase::set_texture_set(const std::string& value) {
    // A folder that is not there would be kept in silence, and no texture
    // found in it: said, and the set kept as it was.
    if (!value.empty() && !kvr::data_path_is_there(value, true)) {
        kvr::script::warn("UnitDatabase", "texture_set: \"" + value +
                                              "\" names no folder; the texture set stays \"" + texture_set_ +
                                              "\"" + kvr::did_you_mean_path(value, true));
        return;
    }
    texture_set_ = kvr::normalize_path(value, true);
}
