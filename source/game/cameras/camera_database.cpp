#include "game/cameras/camera_database.h"

#include "game/cameras/camera_controller.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace {

CameraDatabaseInterface* process_database = nullptr;

// The process's database, made during static initialisation.
CameraDatabase the_database;

}  // namespace

CameraDatabaseInterface* camera_database() { return process_database; }

CameraDatabase::CameraDatabase(const CameraHandlers* handlers) : handlers_(handlers) {
    if (handlers == nullptr && process_database == nullptr) process_database = this;
}

CameraDatabase::~CameraDatabase() {
    if (process_database == this) process_database = nullptr;
}

const CameraHandlers& CameraDatabase::handlers() const {
    return handlers_ != nullptr ? *handlers_ : camera_handlers();
}

void CameraDatabase::load(const std::string& path) {
    kvr::XMLParser document;
    document.load_file(path);
    const kvr::XMLReadCheck check("Camera");
    load(document.root);
    check.report(document.root);
}

void CameraDatabase::load(const kvr::XMLNode& root) {
    entries_.clear();
    const idstring camera = kvr::script::interned<"camera">();
    const idstring type = kvr::script::interned<"type">();
    const idstring name = kvr::script::interned<"name">();
    const CameraHandlers& table = handlers();
    for (const kvr::XMLNode* child : root.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != camera) continue;
        idstring word;
        if (!child->read_id(word, type)) {
            child->mark_tree_read();
            kvr::script::warn("Camera", "a <camera> without a type is not read", child->location_text());
            continue;
        }
        const auto found = table.kinds.find(word);
        if (found == table.kinds.end() || !found->second.make_description) {
            child->mark_tree_read();
            kvr::script::warn("Camera", "no camera kind \"" + word.text() + "\"; the camera is not read",
                              child->location_text());
            continue;
        }
        idstring description_name;
        child->read_id(description_name, name);
        Entry entry;
        entry.kind = found->second.kind;
        entry.description = found->second.make_description();
        if (entry.description == nullptr) continue;
        entry.description->load(*child);
        // The later one wins, as it always has; said at it.
        if (!description_name.empty() && entries_.count(description_name) != 0) {
            kvr::warn_data_place("Camera", kvr::data_element_place(*child),
                                 "is named twice; it replaces the camera named so before it");
        }
        entries_[description_name] = std::move(entry);
    }
}

void CameraDatabase::reload(const std::string& path) {
    const kvr::ScopedFlagRestore restore(kvr::xml_rethrow_enabled(), &kvr::set_xml_rethrow);
    kvr::set_xml_rethrow(false);
    entries_.clear();
    ++change_count_;
    load(path);
}

CameraController* CameraDatabase::create_controller(idstring name, const CameraControllerContext& context) {
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
        std::vector<std::string_view> known;
        for (const auto& [entry, unused] : entries_) known.push_back(entry.text());
        kvr::script::warn("Director", "No camera \"" + name.text() +
                                          "\" in the camera descriptions; no camera is made" +
                                          kvr::did_you_mean(name.text(), known));
        return nullptr;
    }
    const CameraKind* const kind = handlers().kind_of(found->second.kind);
    if (kind == nullptr || !kind->make_controller) return nullptr;
    return kind->make_controller(context, *found->second.description);
}

void CameraDatabase::set_parameter(idstring description, idstring controller, idstring parameter,
                                   const kvr::script::ScriptValue& value) {
    const auto found = entries_.find(description);
    if (found == entries_.end()) return;
    const CameraKind* const kind = handlers().kind_of(found->second.kind);
    if (kind == nullptr || !kind->set_controller_parameter) return;
    kind->set_controller_parameter(*found->second.description, controller, parameter, value);
    ++change_count_;
}

CameraControllerInfo* CameraDatabase::description(idstring name) {
    const auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : found->second.description.get();
}

std::uint32_t CameraDatabase::description_kind(idstring name) {
    const auto found = entries_.find(name);
    return found == entries_.end() ? 0 : found->second.kind;
}
