#include "script/script_types.h"

#include <initializer_list>

#include "script/interned_name.h"
#include "script/object_handle_table.h"
#include "script/registry.h"

namespace kvr {

namespace {

void intern(std::initializer_list<const char*> names) {
    for (const char* name : names) script::idstring{name};
}

}  // namespace

void register_script_types(Registry& /*registry*/) {
    // A value's "extension" and "member" are answered before its class is asked.
    script::interned<"extension">();
    script::interned<"member">();
    // The members of the vector, polar, rotation and 64-bit integer values.
    intern({"x", "y", "z", "len", "normalized", "spin", "phi", "tilt", "theta", "r", "radius", "yaw", "pitch"});
    script::ObjectHandleTable::instance();
    intern({"hi", "lo", "inverse", "roll"});
}

}  // namespace kvr
