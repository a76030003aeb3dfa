// The script members of ScriptVector and ScriptVectorIterator.
#include "script/libraries/script_vector.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptVector::register_members(MemberSet& set) {
    set.add("get", &ScriptVector::get);
    set.add("set", &ScriptVector::set);
    set.add("size", &ScriptVector::size);
    set.add("resize", &ScriptVector::resize);
    set.add("push_back", &ScriptVector::push_back);
    set.add("delete_if", &ScriptVector::delete_if);
    set.add("for_each", &ScriptVector::for_each);
    set.add("empty", &ScriptVector::empty);
    set.add("clear", &ScriptVector::clear);
    set.add("contains", &ScriptVector::contains);
    set.add("copy", &ScriptVector::copy);
    set.add("iterator", &ScriptVector::iterator);
    set.add("delete", &ScriptVector::delete_value);
    set.add("delete_at", &ScriptVector::delete_at);
    set.add_with_defaults("set_range", &ScriptVector::set_range, {ScriptValue::from_number(1)});
    set.add("indices", &ScriptVector::indices);
    set.add("order_important", &ScriptVector::order_important, &ScriptVector::set_order_important);
}

void ScriptVectorIterator::register_members(MemberSet& set) { set.add("next", &ScriptVectorIterator::next); }

}  // namespace kvr::script
