// The script members of unit type records, in the order of their table.
#include "game/units/unit_data.h"
#include "script/member_binding.h"

namespace unit_database {

void UnitData::register_members(kvr::script::MemberSet& set) {
    set.add("name", &UnitData::name);
    set.add("preloaded", &UnitData::is_preloaded);
    set.add("model", &UnitData::model);
    set.add("ai", &UnitData::ai);
    set.add("anim", &UnitData::anim);
    set.add("type", &UnitData::type);
    set.add("radius", &UnitData::radius);
    set.add("scale", &UnitData::skeleton_scale);
    set.add("statsblock", &UnitData::statsblock);
    set.add("script_data", &UnitData::script_data_node);
}

}  // namespace unit_database
