// The script members of script-extension descriptions and script
// extensions, in the order of their tables.
#include "game/units/script_extension.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"

namespace kvr {

void UED_ScriptExtension::register_members(script::MemberSet& set) {
    set.add({"valid", "whether the extension's description is valid (an invalid one is dropped)"},
            &UED_ScriptExtension::script_valid, &UED_ScriptExtension::script_set_valid);
    set.add({"error_in_xml",
             "(node, text) reports an error in the description's XML; `valid` = false drops the description"},
            &UED_ScriptExtension::script_error_in_xml);
    set.add({"warning_in_xml", "(node, text) reports a warning in the description's XML"},
            &UED_ScriptExtension::script_warning_in_xml);
}

void UE_ScriptExtension::register_members(script::MemberSet& set) {
    set.add({"clear_slot_mask", "updates the extension in no slot"}, &UE_ScriptExtension::clear_slot_mask);
    set.add({"set_all_slot_mask", "updates the extension in every slot"},
            &UE_ScriptExtension::set_all_slot_mask);
    set.add({"set_slot", "(slot, on) whether the extension is updated while its unit is in the slot (0-63)"},
            &UE_ScriptExtension::set_slot);
    set.add({"get_slot", "(slot) whether the extension is updated while its unit is in the slot (0-63)"},
            &UE_ScriptExtension::get_slot);
}

}  // namespace kvr
