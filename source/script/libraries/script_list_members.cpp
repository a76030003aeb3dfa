// The script members of ScriptList and ScriptListIterator.
#include "script/libraries/script_list.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptList::register_members(MemberSet& set) {
    set.add("insert", &ScriptList::push_front);
    set.add("push_front", &ScriptList::push_front);
    set.add("push_back", &ScriptList::push_back);
    set.add("pop_front", &ScriptList::pop_front);
    set.add("pop_back", &ScriptList::pop_back);
    set.add("front", &ScriptList::front);
    set.add("back", &ScriptList::back);
    set.add("contains", &ScriptList::contains);
    set.add("for_each", &ScriptList::for_each);
    set.add("delete_if", &ScriptList::delete_if);
    set.add("empty", &ScriptList::empty);
    set.add("clear", &ScriptList::clear);
    set.add("size", &ScriptList::size);
    set.add("copy", &ScriptList::copy);
    set.add("iterator", &ScriptList::iterator);
}

void ScriptListIterator::register_members(MemberSet& set) { set.add("next", &ScriptListIterator::next); }

}  // namespace kvr::script
