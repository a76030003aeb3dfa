// The script members of ScriptBitField and ScriptBitFieldIterator.
#include "script/libraries/script_bit_field.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptBitField::register_members(MemberSet& set) {
    set.add({"state", "(flag) whether the flag (taken modulo 32) is set"}, &ScriptBitField::state);
    set.add({"set_state", "(flag, on) sets or clears the flag (taken modulo 32)"},
            &ScriptBitField::set_state);
    set.add({"size", "4, the bytes of the flags"}, &ScriptBitField::size);
    set.add({"copy", "a new bit field of the same flags"}, &ScriptBitField::copy);
    set.add({"iterator", "an iterator over the set flags, lowest first"}, &ScriptBitField::iterator);
}

void ScriptBitFieldIterator::register_members(MemberSet& set) {
    set.add({"next", "the next set flag's number; void when none is left"}, &ScriptBitFieldIterator::next);
}

}  // namespace kvr::script
