// What the script containers share (script_vector.h, script_list.h,
// script_map.h, script_bit_field.h, timed_callbacks.h).
//
// Ownership: a container made for scripts has `script_owned` set and
// deletes itself when the last script value referring to it goes; one that
// native code owns has it clear and lives until its owner destroys it, after
// which script values see a destroyed object. Elements are ScriptValues held
// by copy (one reference each); nothing is copied deeply.
//
// Calling script functions: container operations call whatever value they
// were given (compiled function, bound member, native callable) through
// ScriptValue::call with a fresh argument list; an error propagates at once.
// The function may change or drop the container meanwhile: operations that
// go on after a call hold an OperationGuard and re-check their position.
//
// Iterators hold a script value of their container, so a script-owned
// container outlives its iterators; a native-owned one destroyed under an
// iterator makes next answer void.
//
// Main thread only.
#pragma once

#include "script/library_helper.h"
#include "script/member_conversion.h"

namespace kvr::script {

// Calls the function with the arguments and answers its result.
ScriptValue call_script_function(const ScriptValue& function, ArgumentList arguments);

// Held by a container operation across calls into scripts: a script value
// of the container, so a function that drops every other reference cannot
// delete it mid-operation; alive() tells whether the native owner destroyed
// it meanwhile. A script-owned container without a handle is out of the
// scripts' reach and is not published for this.
class OperationGuard {
public:
    OperationGuard(LibraryHelper& object, bool script_owned) {
        if (!script_owned || object.handle() != -1) value_ = object.make_value();
    }
    bool alive() const { return value_.is_void() || value_.to_bool(); }

private:
    ScriptValue value_;
};

}  // namespace kvr::script
