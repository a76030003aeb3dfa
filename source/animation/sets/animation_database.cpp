#include "animation/sets/animation_database.h"

#include <string>
#include <string_view>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/modifier.h"
#include "animation/sets/animation_set.h"
#include "animation/state_machine.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "xml/data_mistakes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

using kvr::XMLNode;
using kvr::script::interned;

namespace animation {

namespace {

bool names_one_file(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
}

template <typename Read>
void load_path(const std::string& path, Read read) {
    // Settings that name nothing read nothing (not the data folder's root).
    if (path.empty()) return;
    if (names_one_file(path)) {
        read(path);
        return;
    }
    const std::string folder = kvr::normalize_path(path, true, true);
    std::vector<std::string> names;
    try {
        kvr::VirtualFileSystem::list_files(names, folder, "*.xml", false);
    } catch (const kvr::DiskError&) {
        return;  // an unreadable folder is as an empty one
    }
    for (const std::string& name : names) read(folder + name);
}

// Reads the file with the XML reader's errors kept inside it; an unreadable
// or broken file, or one of another root, gives nothing. The first two are
// said (a missing file is said where the context names it).
template <typename Take>
void read_file(const std::string& path, kvr::script::idstring root_name, Take take) {
    const kvr::ScopedFlagRestore rethrow(kvr::xml_rethrow_enabled(), kvr::set_xml_rethrow);
    kvr::set_xml_rethrow(false);
    if (path.empty()) return;
    kvr::XMLParser document;
    std::string reason;
    if (!kvr::XMLFileReader::try_load(document, path, &reason)) {
        if (reason != kvr::XMLFileReader::no_such_file)
            kvr::script::warn("AnimationDatabase",
                              "Cannot read " + path + ": " + reason + "; nothing of it is read");
        return;
    }
    if (document.root.name_id() != root_name) return;
    const kvr::XMLReadCheck check("AnimationDatabase");
    take(document.root);
    check.report(document.root);
}

template <typename Map>
typename Map::mapped_type find_in(const Map& map, const typename Map::key_type& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

}  // namespace

AnimationDatabase& AnimationDatabase::instance() {
    // Definitions are referred to until the process ends.
    static AnimationDatabase* const database = new AnimationDatabase;
    return *database;
}

AnimationDatabase::AnimationDatabase() = default;

AnimationDatabase::~AnimationDatabase() = default;

void AnimationDatabase::clear() {
    animatable_sets_.clear();
    animation_sets_.clear();
    state_machines_.clear();
    modifiers_.clear();
    owned_state_machines_.clear();
    owned_modifiers_.clear();
    owned_animation_sets_.clear();
    owned_animatable_sets_.clear();
}

void AnimationDatabase::load_definitions(const std::string& path) {
    load_path(path, [this](const std::string& file) { read_definition_file(file); });
}

void AnimationDatabase::load_state_machines(const std::string& path) {
    load_path(path, [this](const std::string& file) { read_state_machine_file(file); });
}

namespace {

// A definition named as an earlier one replaces it; said where written.
void said_again(const XMLNode& element, std::string_view what) {
    kvr::warn_data_value("AnimationDatabase", element, interned<"name">(),
                         "names " + std::string(what) + " declared already; this one replaces it");
}

}  // namespace

void AnimationDatabase::read_definition_file(const std::string& path) {
    read_file(path, interned<"anim_def">(), [this](const XMLNode& root) { read_definitions(root); });
}

void AnimationDatabase::read_state_machine_file(const std::string& path) {
    read_file(path, interned<"state_machines">(), [this](const XMLNode& root) { read_state_machines(root); });
}

void AnimationDatabase::read_definitions(const XMLNode& root) {
    const AnimatableSetLookup lookup = [this](idstring name) -> const AnimatableSet* {
        return animatable_set(name);
    };
    for (const XMLNode* child : root.children()) {
        if (child->kind() != XMLNode::element) continue;
        const idstring kind = child->name_id();
        idstring set_name;
        if (kind != interned<"animatable_set">()) child->read_id(set_name, interned<"animatable_set">());
        if (!set_name.empty() && animatable_set(set_name) == nullptr) {
            const char* without = kind == interned<"animation_set">() ? "; its animations move no bone"
                                  : kind == interned<"blend_set">()   ? "; the blend set is left out"
                                  : kind == interned<"modifier">()    ? "; the modifier finds no bone"
                                                                      : nullptr;
            if (without != nullptr) {
                std::vector<std::string_view> known;
                for (const auto& [name, set] : animatable_sets_) known.push_back(name.text());
                kvr::warn_data_value("AnimationDatabase", *child, interned<"animatable_set">(),
                                     std::string("names no animatable set read before it") + without, known);
            }
        }
        if (kind == interned<"animatable_set">()) {
            auto set = std::make_unique<AnimatableSet>();
            set->read(*child);
            if (animatable_sets_.count(set->name()) != 0) said_again(*child, "an animatable set");
            animatable_sets_[set->name()] = set.get();
            owned_animatable_sets_.push_back(std::move(set));
        } else if (kind == interned<"animation_set">()) {
            auto set = std::make_unique<AnimationSet>(animatable_set(set_name));
            set->read(*child, lookup);
            if (animation_sets_.count(set->name()) != 0) said_again(*child, "an animation set");
            animation_sets_[set->name()] = set.get();
            owned_animation_sets_.push_back(std::move(set));
        } else if (kind == interned<"blend_set">()) {
            // A blend set weighs the bones of its set; without one it has nothing to weigh.
            AnimatableSet* set = animatable_set(set_name);
            if (set == nullptr) {
                child->mark_tree_read();
                continue;
            }
            auto blend = std::make_unique<BlendSet>(*set);
            blend->read(*child);
            set->file_blend_set(std::move(blend));
        } else if (kind == interned<"modifier">()) {
            const AnimatableSet* set = animatable_set(set_name);
            std::unique_ptr<Modifier> modifier = read_modifier(set, *child);
            if (!modifier) continue;
            if (modifiers_.count({set, modifier->name()}) != 0)
                said_again(*child, "a modifier of the animatable set");
            modifiers_[{set, modifier->name()}] = modifier.get();
            owned_modifiers_.push_back(std::move(modifier));
        }
    }
}

void AnimationDatabase::read_state_machines(const XMLNode& root) {
    for (const XMLNode* child : root.children()) {
        if (child->kind() != XMLNode::element) continue;
        if (child->name_id() != interned<"state_machine">()) continue;
        auto machine = std::make_unique<StateMachine>();
        machine->read(*child);
        if (state_machines_.count(machine->name()) != 0) said_again(*child, "a state machine");
        state_machines_[machine->name()] = machine.get();
        owned_state_machines_.push_back(std::move(machine));
    }
}

AnimatableSet* AnimationDatabase::animatable_set(idstring name) const {
    return find_in(animatable_sets_, name);
}

AnimationSet* AnimationDatabase::animation_set(idstring name) const { return find_in(animation_sets_, name); }

StateMachine* AnimationDatabase::state_machine(idstring name) const { return find_in(state_machines_, name); }

std::vector<std::string_view> AnimationDatabase::animation_set_names() const {
    std::vector<std::string_view> names;
    for (const auto& [name, set] : animation_sets_) names.push_back(name.text());
    return names;
}

std::vector<std::string_view> AnimationDatabase::state_machine_names() const {
    std::vector<std::string_view> names;
    for (const auto& [name, machine] : state_machines_) names.push_back(name.text());
    return names;
}

Modifier* AnimationDatabase::modifier(const AnimatableSet* set, idstring name) const {
    return find_in(modifiers_, {set, name});
}

std::vector<std::string_view> AnimationDatabase::modifier_names(const AnimatableSet* set) const {
    std::vector<std::string_view> names;
    for (const auto& [key, made] : modifiers_) {
        if (key.first == set) names.push_back(key.second.text());
    }
    return names;
}

}  // namespace animation
