// The script members of ScriptList and ScriptListIterator.
#include "script/libraries/script_list.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptList::register_members(MemberSet& set) {
    set.add({"insert", "(value) puts the value in front; as `push_front`"}, &ScriptList::push_front);
    set.add({"push_front", "(value) puts the value in front"}, &ScriptList::push_front);
    set.add({"push_back", "(value) appends the value"}, &ScriptList::push_back);
    set.add({"pop_front", "removes the first element, if any"}, &ScriptList::pop_front);
    set.add({"pop_back", "removes the last element, if any"}, &ScriptList::pop_back);
    set.add({"front", "the first element; void when empty"}, &ScriptList::front);
    set.add({"back", "the last element; void when empty"}, &ScriptList::back);
    set.add({"contains", "(value) whether an element equals the value"}, &ScriptList::contains);
    set.add({"for_each",
             "(function) calls function(element) for each element, in order, as they were at the call"},
            &ScriptList::for_each);
    set.add({"delete_if", "(function) removes each element for which function(element) is true"},
            &ScriptList::delete_if);
    set.add({"empty", "whether there are no elements"}, &ScriptList::empty);
    set.add({"clear", "removes every element"}, &ScriptList::clear);
    set.add({"size", "the number of elements"}, &ScriptList::size);
    set.add({"copy", "a new list of the same elements"}, &ScriptList::copy);
    set.add({"iterator", "an iterator from the first element"}, &ScriptList::iterator);
}

void ScriptListIterator::register_members(MemberSet& set) {
    set.add({"next", "the element at the position, moving on; void at the end"}, &ScriptListIterator::next);
}

}  // namespace kvr::script
