// The script members of the unit database, in the order of its table.
#include "game/units/unit_database.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

void UnitDatabase::register_members(kvr::script::MemberSet& set) {
    set.add(
        {"texture_set",
         "the texture set folder units load textures from (\"\" none); a path that names no folder is said "
         "and not taken"},
        &UnitDatabase::texture_set, &UnitDatabase::set_texture_set);
    set.add({"get_unit_data", "(name) the unit type of that name; void, with a warning, when none"},
            &UnitDatabase::script_unit_data);
    set.add({"get_unit_data_by_type", "(kind) a vector of the unit types of that kind"},
            &UnitDatabase::get_unit_data_by_type);
    set.add({"get_all_unit_data", "a vector of every unit type"}, &UnitDatabase::get_all_unit_data);
    set.add({"get_unit_types", "a vector of the distinct kinds of unit type"}, &UnitDatabase::get_unit_types);
}
