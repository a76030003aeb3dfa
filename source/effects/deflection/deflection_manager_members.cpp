// The script members of the "Deflection" library, in the order of its table.
#include "effects/deflection/deflection_manager.h"
#include "script/member_binding.h"

namespace kvr {

void DeflectionManager::register_members(script::MemberSet& set) {
    set.add("add", &DeflectionManager::add);
    set.add("remove", &DeflectionManager::remove);
    set.add("set_g_distance", &DeflectionManager::set_g_distance);
    set.add("set_max_g", &DeflectionManager::set_max_g);
    set.add("set_position", &DeflectionManager::set_position);
}

}  // namespace kvr
