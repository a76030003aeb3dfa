// The script members of ScriptTCList.
#include "script/libraries/timed_callbacks.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptTCList::register_members(MemberSet& set) {
    set.add_with_defaults("add", &ScriptTCList::add, {ScriptValue::from_number(-1)});
    set.add("remove", &ScriptTCList::remove);
    set.add("update", &ScriptTCList::update);
    set.add("clear", &ScriptTCList::clear);
    set.add("reset", &ScriptTCList::reset);
    set.add("copy", &ScriptTCList::copy);
}

}  // namespace kvr::script
