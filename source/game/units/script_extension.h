// Script extensions: unit behaviour written in scripts.
//
// A "script_class" element with "name" and "class" makes a
// UED_ScriptExtension: the extension factory's script turns "class" into a
// script class ("create_descriptor"), whose "init" runs once with a copy of
// the element and the description. Every unit of the type then gets a
// UE_ScriptExtension whose instance is made by the class's
// "create_extension" (extension, unit) and updated every frame ("update":
// unit, extension, the unit's timer time and delta) or every paused frame
// ("paused_update": the "wall" timer's) while the unit's slot is in the
// extension's slot mask. "destroy" of the instance and of the class run
// when they go. The unit answers the description's name with the instance.
//
// Failures: problems in the element are reported through error_in_xml and
// leave the description invalid (the database drops it); a missing "init"
// is a warning. A class without "create_extension" raises the script
// runtime's member-not-found error to the reader. Errors raised by script
// calls pass to the caller unchanged (script::TSError and friends, or
// ScriptRTE::Error from the factory script with its position).
//
// Both objects are script-visible. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/units/extension.h"
#include "script/class.h"

namespace kvr {

class UED_Factory;

class UED_ScriptExtension : public Class<UED_ScriptExtension, UE_Description, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x2edf0821;
    static constexpr std::string_view script_name = "UED_ScriptExtension";
    static void register_members(script::MemberSet& set);  // script_extension_members.cpp

    UED_ScriptExtension(const XMLNode& element, UED_Factory& factory);
    // Retires it when nobody did.
    ~UED_ScriptExtension() override;

    std::uint8_t creation_pass() const override { return 7; }
    std::uint8_t destruction_pass() const override { return 7; }
    // Null when the class has no create function.
    UnitExtension* create_extension(Unit* unit) override;
    bool is_method() const override { return true; }
    idstring member_name() const override { return name_; }

    const script::ScriptValue& script_class() const { return script_class_; }
    const script::ScriptValue& create_function() const { return create_function_; }

    // Script members.
    bool script_valid() const { return valid(); }
    void script_set_valid(bool valid) { set_valid(valid); }
    void script_error_in_xml(XMLNode* node, const std::string& text);
    void script_warning_in_xml(XMLNode* node, const std::string& text);

private:
    // The end: the class's "destroy" (unless the process is ending after a
    // crash), then the class is cleared.
    void on_retire() override;

    script::ScriptValue script_class_;
    script::ScriptValue create_function_;
    idstring name_;
};

class UE_ScriptExtension : public Class<UE_ScriptExtension, UnitExtension, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x7d2732b6;
    static constexpr std::string_view script_name = "UE_ScriptExtension";
    static void register_members(script::MemberSet& set);  // script_extension_members.cpp

    UE_ScriptExtension(UED_ScriptExtension* description, Unit* unit);
    // Retires it when nobody did.
    ~UE_ScriptExtension() override;

    // The instance, whatever the arguments.
    script::ScriptValue call(script::ArgumentList& arguments) override;
    bool answers_calls() const override { return true; }
    void update() override;
    bool wants_update() const override;

    const script::ScriptValue& instance() const { return instance_; }
    std::uint64_t slot_mask() const { return slot_mask_; }

    // Script members; slots outside 0..63 are ignored (get_slot: false).
    void clear_slot_mask();
    void set_all_slot_mask();
    void set_slot(int slot, bool on);
    bool get_slot(int slot) const;

private:
    // The end: the instance's "destroy" (unless the process is ending after
    // a crash), then the instance is cleared.
    void on_retire() override;
    bool slot_bit_set() const;
    void slot_mask_changed();

    script::ScriptValue instance_;
    script::ScriptValue update_function_;
    script::ScriptValue paused_update_function_;
    bool has_update_ = false;
    bool has_paused_update_ = false;
    std::uint64_t slot_mask_ = ~std::uint64_t{0};
};

}  // namespace kvr
