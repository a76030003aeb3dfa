// The script members of script-extension descriptions and script
// extensions, in the order of their tables.
#include "game/units/script_extension.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"

namespace kvr {

void UED_ScriptExtension::register_members(script::MemberSet& set) {
    set.add("valid", &UED_ScriptExtension::script_valid, &UED_ScriptExtension::script_set_valid);
    set.add("error_in_xml", &UED_ScriptExtension::script_error_in_xml);
    set.add("warning_in_xml", &UED_ScriptExtension::script_warning_in_xml);
}

void UE_ScriptExtension::register_members(script::MemberSet& set) {
    set.add("clear_slot_mask", &UE_ScriptExtension::clear_slot_mask);
    set.add("set_all_slot_mask", &UE_ScriptExtension::set_all_slot_mask);
    set.add("set_slot", &UE_ScriptExtension::set_slot);
    set.add("get_slot", &UE_ScriptExtension::get_slot);
}

}  // namespace kvr
