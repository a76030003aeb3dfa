// Named scopes of script members.
//
// A Library is a scope in which the script language resolves global names:
// native objects that scripts see (LibraryHelper), the combined and union
// libraries of the application and the loaded scripts all are libraries.
// ScriptInterface is the empty base through which a native object's typed
// pointer is reached.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/script_value.h"

namespace kvr::script {

// One scripted class of a library: its number of live instances and its name.
struct ClassRecord {
    std::int32_t value = 0;
    std::string name;
};

class Library {
public:
    virtual ~Library() = default;
    virtual bool has_member(idstring member) = 0;
    // The value that stands for the library.
    virtual ScriptValue to_value() = 0;
    // The member's value; void when the library has no such member.
    virtual ScriptValue get_member(idstring member) = 0;
    // Appends a record per scripted class that the library defines.
    virtual void collect_classes(std::vector<ClassRecord>& records) { (void)records; }
    // Appends the names a script may import from the library, as far as
    // they are known without loading anything (a dotted name for a member
    // of a member): the names a slip of an import is compared with.
    virtual void member_names(std::vector<std::string>& names) { (void)names; }
};

// " (did you mean <name>?)" for the name of the library nearest to the
// import `name` that it lacks; empty when none is near.
std::string import_hint(Library& library, const std::string& name);

class ScriptInterface {};

}  // namespace kvr::script
