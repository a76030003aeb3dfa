// The script members of search maps and their entries, in table order.
#include "game/navigation/search_map.h"
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void SearchMap::register_members(script::MemberSet& set) {
    set.add("find", &SearchMap::find);
    set.add("add_object", &SearchMap::add_object);
    set.add("add_position", &SearchMap::add_position);
    set.add("remove", &SearchMap::remove);
}

void SearchMapObject::register_members(script::MemberSet& set) {
    set.add("get_object", &SearchMapObject::get_object);
    set.add("position", &SearchMapObject::current_position);
    set.add("unit", &SearchMapObject::unit_value);
    set.add("script_data", &SearchMapObject::script_data_value);
}

}  // namespace kvr
