#include "game/units/script_extension.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "game/units/extension_factory.h"
#include "game/units/unit.h"
#include "scene/scene_handlers.h"
#include "script/interned_name.h"
#include "script/language/script_rte.h"
#include "script/language/script_vm.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_node.h"

using kvr::script::ArgumentList;
using kvr::script::interned;
using kvr::script::ScriptValue;

namespace kvr {

namespace {

bool run_ended_by_fatal_error() {
    const auto& crashed = scene_handlers().crashed;
    return crashed && crashed();
}

// "destroy" of the value when it has one (not once a fatal error ended the
// run), then the value is cleared (a scripted instance drops its members)
// and released. Runs in destructors, so a script error is reported here,
// with its position, instead of ending the process.
void destroy_script_object(ScriptValue& value) {
    if (value.to_bool()) {
        if (!run_ended_by_fatal_error()) {
            try {
                const ScriptValue destroy = value.get_member(interned<"destroy">(), false);
                if (destroy.to_bool()) destroy.call_without_arguments();
            } catch (const script::VMError& error) {
                script::ScriptRTE* const runtime = script::ScriptRTE::instance();
                const std::string text = runtime != nullptr ? runtime->format_error(error) : error.what();
                std::fprintf(stderr, "[UnitExtension] destroy failed: %s\n", text.c_str());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "[UnitExtension] destroy failed: %s\n", error.what());
            }
        }
        value.clear();
    }
    value = ScriptValue();
}

bool game_paused() {
    const auto& paused = scene_handlers().game_paused;
    return paused && paused();
}

}  // namespace

UED_ScriptExtension::UED_ScriptExtension(const XMLNode& element, UED_Factory& factory) {
    set_valid(true);
    const std::string* name = element.find_parameter(interned<"name">(), nullptr);
    if (name == nullptr) {
        error_in_xml(element, "script_class extension must have name parameter.\n");
        set_valid(false);
    } else {
        name_ = idstring(*name);
        if (!is_valid_name(name_)) {
            error_in_xml(element, "parameter name " + *name + " is not valid.\n");
            set_valid(false);
        }
    }
    if (name_ == interned<"editor">() && !factory.editor_mode()) {
        // The editor's extension, outside the editor: left alone on purpose.
        element.mark_tree_read();
        set_valid(false);
        return;
    }
    const std::string* class_name = element.find_parameter(interned<"class">(), nullptr);
    if (class_name == nullptr) {
        if (valid()) {
            error_in_xml(element, "script_class extension must have class parameter.\n");
            set_valid(false);
        }
        return;
    }
    if (!valid()) return;
    script_class_ = factory.create_descriptor(ScriptValue::from_string(*class_name));
    if (!script_class_.to_bool()) {
        error_in_xml(element, "Script Extension Factory did not return a valid class for class=\"" +
                                  *class_name +
                                  (factory.has_script() ? "\"" : "\" (no factory script is loaded)") +
                                  "; the extension is left out.\n");
        set_valid(false);
        return;
    }
    create_function_ = script_class_.get_member(interned<"create_extension">(), true);
    const ScriptValue init = script_class_.get_member(interned<"init">(), false);
    if (init.to_bool()) {
        // The script sees a copy that goes after the call.
        const auto copy = std::make_unique<XMLNode>(element);
        ArgumentList arguments{ScriptValue::from_object(copy.get()), ScriptValue::from_object(this)};
        init.call(arguments);
    } else {
        warning_in_xml(element,
                       "Script Extension Class " + *class_name + " does not have the init function.\n");
    }
}

UED_ScriptExtension::~UED_ScriptExtension() { retire(); }

void UED_ScriptExtension::on_retire() {
    create_function_ = ScriptValue();
    destroy_script_object(script_class_);
}

UnitExtension* UED_ScriptExtension::create_extension(Unit* unit) {
    if (!create_function_.to_bool()) return nullptr;
    return new UE_ScriptExtension(this, unit);
}

void UED_ScriptExtension::script_error_in_xml(XMLNode* node, const std::string& text) {
    if (node != nullptr) error_in_xml(*node, text);
}

void UED_ScriptExtension::script_warning_in_xml(XMLNode* node, const std::string& text) {
    if (node != nullptr) warning_in_xml(*node, text);
}

UE_ScriptExtension::UE_ScriptExtension(UED_ScriptExtension* description, Unit* unit)
    : Class(unit, description) {
    ArgumentList arguments{ScriptValue::from_object(this), ScriptValue::from_object(unit)};
    instance_ = description->create_function().call(arguments);
    if (instance_.to_bool()) {
        update_function_ = instance_.get_member(interned<"update">(), false);
        paused_update_function_ = instance_.get_member(interned<"paused_update">(), false);
        has_update_ = update_function_.to_bool();
        has_paused_update_ = paused_update_function_.to_bool();
    }
}

UE_ScriptExtension::~UE_ScriptExtension() { retire(); }

void UE_ScriptExtension::on_retire() {
    update_function_ = ScriptValue();
    paused_update_function_ = ScriptValue();
    has_update_ = false;
    has_paused_update_ = false;
    destroy_script_object(instance_);
}

ScriptValue UE_ScriptExtension::call(ArgumentList&) { return instance_; }

bool UE_ScriptExtension::slot_bit_set() const { return get_slot(static_cast<int>(unit()->slot())); }

bool UE_ScriptExtension::wants_update() const {
    return slot_bit_set() && (has_update_ || has_paused_update_);
}

void UE_ScriptExtension::update() {
    if (!slot_bit_set()) return;
    if (game_paused()) {
        if (!has_paused_update_) return;
        const Timer& wall = TimerManager::instance().wall;
        ArgumentList arguments{ScriptValue::from_object(unit()), ScriptValue::from_object(this),
                               ScriptValue::from_number(wall.time()),
                               ScriptValue::from_number(wall.delta_time())};
        // The call may delete this extension with its unit.
        const ScriptValue function = paused_update_function_;
        function.call(arguments);
    } else if (has_update_) {
        const Timer& timer = *unit()->timer();
        ArgumentList arguments{ScriptValue::from_object(unit()), ScriptValue::from_object(this),
                               ScriptValue::from_number(timer.time()),
                               ScriptValue::from_number(timer.delta_time())};
        const ScriptValue function = update_function_;
        function.call(arguments);
    }
}

void UE_ScriptExtension::clear_slot_mask() {
    slot_mask_ = 0;
    slot_mask_changed();
}

void UE_ScriptExtension::set_all_slot_mask() {
    slot_mask_ = ~std::uint64_t{0};
    slot_mask_changed();
}

void UE_ScriptExtension::set_slot(int slot, bool on) {
    if (slot < 0 || slot > 63) return;
    const std::uint64_t bit = std::uint64_t{1} << slot;
    slot_mask_ = on ? (slot_mask_ | bit) : (slot_mask_ & ~bit);
    slot_mask_changed();
}

bool UE_ScriptExtension::get_slot(int slot) const {
    return slot >= 0 && slot <= 63 && (slot_mask_ & (std::uint64_t{1} << slot)) != 0;
}

void UE_ScriptExtension::slot_mask_changed() { unit()->refresh_extension_update_flag(); }

}  // namespace kvr
