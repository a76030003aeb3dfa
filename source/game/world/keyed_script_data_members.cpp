// The script members of keyed script data, in the order of its table.
#include "game/world/keyed_script_data.h"
#include "script/member_binding.h"

namespace kvr {

void KeyedScriptData::register_members(script::MemberSet& set) {
    set.add_with_defaults(
        {"load",
         "(key, fallback) the value saved under the key; the fallback when there is none, in silence: a "
         "script asks with it whether a value is saved"},
        &KeyedScriptData::load, {script::ScriptValue()});
    set.add({"save",
             "(key, value) saves the value under the key; a value the save format cannot hold is dropped"},
            &KeyedScriptData::save);
}

}  // namespace kvr
