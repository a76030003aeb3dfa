// The script members of the Save library, in the order of its table.
#include "game/world/keyed_script_data.h"
#include "game/world/save.h"
#include "script/member_binding.h"

namespace kvr {

void Save::register_members(script::MemberSet& set) {
    set.add("load", &Save::load);
    set.add_with_defaults("save", &Save::save, {script::ScriptValue()});
    set.add("load_info", &Save::load_info);
    set.add("load_script_data", &Save::load_script_data);
}

}  // namespace kvr
