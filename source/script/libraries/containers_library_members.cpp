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
    set.add("callback_handler", &ContainersLibrary::callback_handler);
    set.add("CallbackHandler", &ContainersLibrary::callback_handler);
    set.add("Bitfield", &ContainersLibrary::bitfield);
    set.add("Vector", &ContainersLibrary::vector);
    set.add("Range", &ContainersLibrary::range);
    set.add("List", &ContainersLibrary::list);
    set.add("Map", &ContainersLibrary::map);
}

}  // namespace kvr::script
