// The script members of the unit database, in the order of its table.
#include "game/units/unit_database.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

void UnitDatabase::register_members(kvr::script::MemberSet& set) {
    set.add("texture_set", &UnitDatabase::texture_set, &UnitDatabase::set_texture_set);
    set.add("get_unit_data", &UnitDatabase::get_unit_data);
    set.add("get_unit_data_by_type", &UnitDatabase::get_unit_data_by_type);
    set.add("get_all_unit_data", &UnitDatabase::get_all_unit_data);
    set.add("get_unit_types", &UnitDatabase::get_unit_types);
}
