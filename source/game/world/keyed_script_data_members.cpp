// The script members of keyed script data, in the order of its table.
#include "game/world/keyed_script_data.h"
#include "script/member_binding.h"

namespace kvr {

void KeyedScriptData::register_members(script::MemberSet& set) {
    set.add_with_defaults("load", &KeyedScriptData::load, {script::ScriptValue()});
    set.add("save", &KeyedScriptData::save);
}

}  // namespace kvr
