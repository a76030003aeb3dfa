// The script members of search maps and their entries, in table order.
#include "game/navigation/search_map.h"
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void SearchMap::register_members(script::MemberSet& set) {
    set.add({"find",
             "(\"sphere\", centre, radius, [max_count]) a vector of the entries closer than the radius, "
             "nearest first"},
            &SearchMap::find, script::Arity{3, 4});
    set.add({"add_object",
             "(object, unit, script_data, fixed) adds an entry for the scene object (following it unless "
             "fixed); its id"},
            &SearchMap::add_object);
    set.add({"add_position", "(position, unit, script_data) adds an entry at a fixed position; its id"},
            &SearchMap::add_position);
    set.add({"remove", "(id) removes the entry"}, &SearchMap::remove);
}

void SearchMapObject::register_members(script::MemberSet& set) {
    set.add({"get_object", "the entry's scene object; void once it is gone"}, &SearchMapObject::get_object);
    set.add({"position", "the entry's position (its object's, while it exists)"},
            &SearchMapObject::current_position);
    set.add({"unit", "the unit given with the entry"}, &SearchMapObject::unit_value);
    set.add({"script_data", "the value given with the entry"}, &SearchMapObject::script_data_value);
}

}  // namespace kvr
