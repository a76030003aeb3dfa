// The script members of ScriptBitField and ScriptBitFieldIterator.
#include "script/libraries/script_bit_field.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptBitField::register_members(MemberSet& set) {
    set.add("state", &ScriptBitField::state);
    set.add("set_state", &ScriptBitField::set_state);
    set.add("size", &ScriptBitField::size);
    set.add("copy", &ScriptBitField::copy);
    set.add("iterator", &ScriptBitField::iterator);
}

void ScriptBitFieldIterator::register_members(MemberSet& set) {
    set.add("next", &ScriptBitFieldIterator::next);
}

}  // namespace kvr::script
