#include "game/units/unit_data.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "game/units/mass_unit_handlers.h"
#include "game/units/movers/mover.h"
#include "game/units/unit_database.h"
#include "scene/model/scene_model_loader.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/text/near_name.h"
#include "utility/text/number_reader.h"
#include "utility/text/number_text.h"
#include "xml/data_mistakes.h"
#include "xml/xml_read_check.h"

namespace unit_database {

using kvr::XMLNode;
using kvr::script::interned;

namespace {

// A unit's radius, centimetres: a kilometre.
constexpr float largest_radius = 100000.0f;

// The attribute's value interned; the empty name when absent.
kvr::script::idstring id_or_empty(const XMLNode& element, kvr::script::idstring attribute) {
    kvr::script::idstring value;
    element.read_id(value, attribute);
    return value;
}

}  // namespace

UnitData::UnitData(idstring name, const kvr::StatsBlockDatabase* templates,
                   kvr::UED_Factory* extension_factory)
    : name_(name), extension_factory_(extension_factory) {
    script_data_.set_name(interned<"root">());
    if (templates != nullptr) stats_ = std::make_unique<kvr::StatsBlockDeclarations>(*templates, name);
}

UnitData::~UnitData() = default;

void UnitData::read(const XMLNode& element) {
    place_ = element.location_text();
    read_attributes(element);
    enum class Child {
        model,
        ai_statemachine,
        anim_state_machine,
        stats,
        sounds,
        script_data,
        network,
        depends_on,
        mover,
        mass
    };
    static const std::pair<idstring, Child> child_list[] = {
        {interned<"model">(), Child::model},
        {interned<"ai_statemachine">(), Child::ai_statemachine},
        {interned<"anim_state_machine">(), Child::anim_state_machine},
        {interned<"stats">(), Child::stats},
        {interned<"sounds">(), Child::sounds},
        {interned<"script_data">(), Child::script_data},
        {interned<"network">(), Child::network},
        {interned<"depends_on">(), Child::depends_on},
        {interned<"mover">(), Child::mover},
        {interned<"mass">(), Child::mass},
    };
    static const std::map<idstring, Child> children(std::begin(child_list), std::end(child_list));
    static const std::vector<idstring> child_names = [] {
        std::vector<idstring> names;
        for (const auto& [name, child] : child_list) names.push_back(name);
        return names;
    }();
    // What no reader takes is warned of once the file is read (UnitDatabase).
    kvr::XMLReadCheck::know_children(element.name_id(), child_names);
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        const auto found = children.find(child.name_id());
        if (found == children.end()) {
            read_extension(child);
            continue;
        }
        switch (found->second) {
            case Child::model:
                if (!model_.empty() && child.has_parameter_id(interned<"file">())) {
                    kvr::warn_data_value("UnitDatabase", child, interned<"file">(),
                                         "is a second model of the unit type \"" + name_.text() +
                                             "\"; it replaces the first, " + model_);
                }
                if (child.read_string(model_, interned<"file">()))
                    model_place_ = kvr::data_value_place(child, interned<"file">());
                break;
            case Child::ai_statemachine:
                child.read_string(ai_, interned<"file">());
                break;
            case Child::anim_state_machine:
                child.read_id(anim_, interned<"name">());
                anim_place_ = kvr::data_value_place(child, interned<"name">());
                break;
            case Child::stats:
                if (stats_) {
                    stats_->read_stats_element(child);
                } else {
                    child.mark_tree_read();  // a database without templates keeps no stats
                }
                break;
            case Child::sounds:
                read_sounds(child);
                break;
            case Child::script_data:
                for (auto data = child.children_begin(XMLNode::element); data != child.children_end();
                     ++data) {
                    script_data_.add_child_copy(**data);
                }
                break;
            case Child::network:
                read_network(child);
                break;
            case Child::depends_on:
                depends_on_.push_back(id_or_empty(child, interned<"unit">()));
                if (!depends_on_.back().empty()) {
                    named_types_.push_back({depends_on_.back(),
                                            kvr::data_value_place(child, interned<"unit">()),
                                            "it is not loaded with this one"});
                }
                break;
            case Child::mover:
                if (std::unique_ptr<kvr::MoverData> data = kvr::MoverData::from_xml(child))
                    movers_.push_back(std::move(data));
                break;
            case Child::mass:
                if (const auto& handler = kvr::mass_unit_handlers().mass_element) handler(name_, child);
                break;
        }
    }
    script_data_.set_read_only(true);
    // Known once the type's stats are read, wherever they stand.
    for (std::size_t i = 0; stats_ && i < sync_statsblocks_.size(); ++i) {
        if (sync_statsblocks_[i].empty() || stats_->index_of(sync_statsblocks_[i]) >= 0) continue;
        std::vector<std::string> names;
        for (const kvr::StatsBlockDeclaration& declared : stats_->declarations())
            names.push_back(declared.name.text());
        kvr::warn_data_place(
            "UnitDatabase", sync_places_[i],
            "names no stats block of the unit type \"" + name_.text() + "\"; nothing of it is synchronised",
            std::vector<std::string_view>(names.begin(), names.end()));
    }
}

bool UnitData::read_extension(const XMLNode& element) {
    if (extension_factory_ == nullptr) return false;
    std::unique_ptr<kvr::UE_Description> description(extension_factory_->create(element.name_id(), element));
    if (!description) return false;
    // Its description took it, whatever of it that reads.
    element.mark_read();
    if (description->valid()) extensions_.push_back(std::move(description));
    return true;
}

std::string UnitData::missing_model_text() const {
    return "The unit type \"" + name_.text() + "\" (" + place_ +
           ") names no model: it has no <model file=\"...\"/>";
}

void UnitData::read_attributes(const XMLNode& element) {
    element.read_id(type_, interned<"type">());
    // A scale that is not finite would carry NaN into every bone, one of
    // none or below folds the skeleton into a point or inside out.
    if (const std::string* scale = element.find_parameter(interned<"skeleton_scale">(), nullptr)) {
        const kvr::NumberReading<float> read = kvr::read_float_number(
            *scale, {std::numeric_limits<float>::min(), std::numeric_limits<float>::max()});
        if (read) {
            skeleton_scale_ = read.value;
        } else {
            kvr::script::warn("UnitDatabase",
                              "Unit " + name_.text() + ": skeleton_scale \"" + *scale +
                                  "\" is not a scale above 0; it stays " +
                                  kvr::format_general(skeleton_scale_, 9),
                              element.location_text());
        }
    }
    if (const std::string* radius = element.find_parameter(interned<"radius">(), nullptr)) {
        // Queries widen the unit by it: a negative radius would find
        // nothing, an endless one everything.
        const kvr::NumberReading<float> read = kvr::read_float_number(*radius, {0.0f, largest_radius});
        if (read) {
            radius_ = read.value;
        } else {
            kvr::script::warn("UnitDatabase",
                              "Unit " + name_.text() + ": radius \"" + *radius +
                                  "\" is not a length from 0 to 100000 (centimetres); it stays 0",
                              element.location_text());
        }
    }
    // A whole number of 32 bits; a negative one wraps modulo 2^32 (-1 is the
    // last slot number, which no slot has).
    constexpr kvr::NumberRange<std::int64_t> slots{std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::uint32_t>::max()};
    if (const std::string* slot = element.find_parameter(interned<"slot">(), nullptr)) {
        const kvr::NumberReading<std::int64_t> read = kvr::read_int64_number(*slot, slots);
        if (read) {
            slot_ = static_cast<std::uint32_t>(read.value);
            // Kept, as the unit manager files such a unit in no slot; but no
            // slot mask ever finds it, which a misspelt number must not hide.
            if (read.value < 0 || read.value >= 64) {
                kvr::script::warn("UnitDatabase",
                                  "Unit " + name_.text() + ": slot \"" + *slot +
                                      "\" is not one of the slots 0 to 63; its units are in no slot",
                                  element.location_text());
            }
        } else {
            kvr::script::warn("UnitDatabase",
                              "Unit " + name_.text() + ": slot \"" + *slot + "\" " +
                                  kvr::number_fault_text(read, slots) + "; it stays " + std::to_string(slot_),
                              element.location_text());
        }
    }
}

void UnitData::read_sounds(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        const idstring name = child.name_id();
        if (name == interned<"soundbank">()) {
            soundbanks_.push_back(id_or_empty(child, interned<"name">()));
            soundbank_places_.push_back(child.location_text());
        } else if (name == interned<"default_soundsource">()) {
            default_soundsource_ = id_or_empty(child, interned<"source">());
            soundsource_places_[idstring()] = kvr::data_value_place(child, interned<"source">());
        } else if (name == interned<"soundsource">()) {
            const idstring cue = id_or_empty(child, interned<"cue">());
            soundsources_[cue] = id_or_empty(child, interned<"source">());
            soundsource_places_[cue] = kvr::data_value_place(child, interned<"source">());
        }
    }
}

void UnitData::read_network(const XMLNode& element) {
    // An empty or unknown word keeps the mode (an unknown one says so).
    static constexpr const char* words[] = {network_sync_words[0].data(), network_sync_words[1].data(),
                                            network_sync_words[2].data(), network_sync_words[3].data(),
                                            network_sync_words[4].data(), ""};
    static_assert(std::size(words) == std::size(network_sync_words) + 1);
    const NetworkSync modes[] = {NetworkSync::none,   NetworkSync::spawn, NetworkSync::bodies,
                                 NetworkSync::client, NetworkSync::husk,  network_sync_};
    element.read_choice(network_sync_, interned<"sync">(), words, modes);
    if (element.read_id(remote_unit_, interned<"remote_unit">()) && !remote_unit_.empty()) {
        named_types_.push_back({remote_unit_, kvr::data_value_place(element, interned<"remote_unit">()),
                                "peers are told to spawn a type they lack"});
    }
    element.read_bool(sync_rotation_, interned<"sync_rotation">());
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() == interned<"sync_statsblock">()) {
            sync_statsblocks_.push_back(id_or_empty(**it, interned<"name">()));
            sync_places_.push_back(kvr::data_value_place(**it, interned<"name">()));
        }
    }
}

std::unique_ptr<kvr::StatsBlock> UnitData::make_statsblock(idstring name) const {
    return stats_ ? stats_->make_block_named(name) : nullptr;
}

kvr::StatsBlock* UnitData::statsblock(idstring name) {
    std::unique_ptr<kvr::StatsBlock> block = make_statsblock(name);
    if (!block) {
        std::vector<idstring> declared;
        if (stats_) declared = stats_->declared_names();
        std::vector<std::string_view> known;
        for (const idstring each : declared) known.push_back(each.text());
        kvr::script::say_not_found("UnitData", "statsblock", "stats block", name.text(),
                                   "the unit type \"" + name_.text() + "\"", known);
        return nullptr;
    }
    // Deleted with the last script value that refers to it.
    block->set_script_owned(true);
    return block.release();
}

kvr::XMLNode* UnitData::model_script_data() {
    kvr::SceneModelLoader* const models = database_ != nullptr ? database_->scene_models() : nullptr;
    return models != nullptr ? models->script_data(model_) : nullptr;
}

}  // namespace unit_database
