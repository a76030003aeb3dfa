// The script members of ScriptVector and ScriptVectorIterator.
#include "script/libraries/script_vector.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptVector::register_members(MemberSet& set) {
    set.add({"get", "(index) the element at the index (0 to size - 1; an error outside)"},
            &ScriptVector::get);
    set.add({"set", "(index, value) replaces the element at the index (0 to size - 1; an error outside)"},
            &ScriptVector::set);
    set.add({"size", "the number of elements"}, &ScriptVector::size);
    set.add(
        {"resize", "(count) keeps the first count elements, or appends voids up to count; an error below 0"},
        &ScriptVector::resize);
    set.add({"push_back", "(value) appends the value"}, &ScriptVector::push_back);
    set.add({"delete_if", "(function) removes each element for which function(element) is true"},
            &ScriptVector::delete_if);
    set.add({"for_each",
             "(function) calls function(element) for each element, in order, as they were at the call"},
            &ScriptVector::for_each);
    set.add({"empty", "whether there are no elements"}, &ScriptVector::empty);
    set.add({"clear", "removes every element"}, &ScriptVector::clear);
    set.add({"contains", "(value) whether an element equals the value"}, &ScriptVector::contains);
    set.add({"copy", "a new vector of the same elements"}, &ScriptVector::copy);
    set.add({"iterator", "an iterator from before the first element"}, &ScriptVector::iterator);
    set.add({"delete", "(value) removes every element equal to the value"}, &ScriptVector::delete_value);
    set.add({"delete_at", "(index) removes the element at the index (0 to size - 1; an error outside)"},
            &ScriptVector::delete_at);
    set.add_with_defaults(
        {"set_range",
         "(first, last, step) replaces the elements with the numbers from first to last by step (above 0)"},
        &ScriptVector::set_range, {ScriptValue::from_number(1)});
    set.add({"indices", "a new vector of the numbers 0 to size - 1"}, &ScriptVector::indices);
    set.add({"order_important", "always false; assigning changes nothing"}, &ScriptVector::order_important,
            &ScriptVector::set_order_important);
}

void ScriptVectorIterator::register_members(MemberSet& set) {
    set.add({"next", "the next element; void after the last"}, &ScriptVectorIterator::next);
}

}  // namespace kvr::script
