// The script members of ScriptTCList.
#include "script/libraries/timed_callbacks.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptTCList::register_members(MemberSet& set) {
    set.add_with_defaults(
        {"add",
         "(function, interval, count) calls function(callback, clock / 4800, elapsed / 4800) every interval "
         "seconds of the list's clock, count times (below 0: until removed); answers the callback, or void "
         "(said) for an interval below 0 or a function given as a text"},
        &ScriptTCList::add, {ScriptValue::from_number(-1)});
    set.add({"remove", "(callback) stops the callback"}, &ScriptTCList::remove);
    set.add({"update",
             "(seconds) moves the list's clock on and calls the callbacks that are due; a step "
             "that would take the clock past the largest time is said and changes nothing"},
            &ScriptTCList::update);
    set.add({"clear", "removes every callback"}, &ScriptTCList::clear);
    set.add({"reset", "sets the list's clock and every callback's last call to 0"}, &ScriptTCList::reset);
    set.add({"copy", "a new list with the same clock and callbacks, owned by the script"},
            &ScriptTCList::copy);
}

}  // namespace kvr::script
