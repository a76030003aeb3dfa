// The script members of unit type records, in the order of their table.
#include "game/units/unit_data.h"
#include "online/stats_block.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"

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
    set.add("model_script_data", &UnitData::model_script_data);
}

}  // namespace unit_database
