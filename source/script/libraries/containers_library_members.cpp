// The script members of ContainersLibrary.
#include "script/libraries/containers_library.h"

#include "script/libraries/script_bit_field.h"
#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timed_callbacks.h"
#include "script/member_binding.h"

namespace kvr::script {

void ContainersLibrary::register_members(MemberSet& set) {
    set.add({"callback_handler", "a new empty list of timed callbacks that the script owns"},
            &ContainersLibrary::callback_handler);
    set.add({"CallbackHandler",
             "a new empty list of timed callbacks that the script owns; as `callback_handler`"},
            &ContainersLibrary::callback_handler);
    set.add({"Bitfield", "(flag...) a new bit field of 32 flags with the given flags (taken modulo 32) set"},
            &ContainersLibrary::bitfield);
    set.add({"Vector", "(value...) a new vector of the arguments"}, &ContainersLibrary::vector);
    set.add({"Range",
             "(first, last, [step]) a new vector of the numbers from first to last by step (default 1, above "
             "0); empty with fewer or more arguments"},
            &ContainersLibrary::range, Arity{2, 3, "the answer is an empty vector"});
    set.add({"List", "(value...) a new list of the arguments"}, &ContainersLibrary::list);
    set.add({"Map", "(key, value, ...) a new map of the arguments taken in pairs; an odd count is an error"},
            &ContainersLibrary::map);
}

}  // namespace kvr::script
