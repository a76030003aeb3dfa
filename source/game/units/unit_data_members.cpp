// The script members of unit type records, in the order of their table.
#include "game/units/unit_data.h"
#include "online/stats_block.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"

namespace unit_database {

void UnitData::register_members(kvr::script::MemberSet& set) {
    set.add({"name", "the unit type's name"}, &UnitData::name);
    set.add({"preloaded", "whether the type is preloaded"}, &UnitData::is_preloaded);
    set.add({"model", "the type's model file"}, &UnitData::model);
    set.add({"ai", "the type's AI text"}, &UnitData::ai);
    set.add({"anim", "the type's animation set"}, &UnitData::anim);
    set.add({"type", "the type's `type` attribute, a category such as \"prop\"; empty when none"},
            &UnitData::type);
    set.add({"radius", "the type's radius, in centimetres"}, &UnitData::radius);
    set.add({"scale", "the type's skeleton scale"}, &UnitData::skeleton_scale);
    set.add({"statsblock",
             "(name) a new copy of the type's stats block of that name, owned by the script; void when none"},
            &UnitData::statsblock);
    set.add({"script_data", "the type's \"script_data\" XML"}, &UnitData::script_data_node);
    set.add({"model_script_data", "the script data of the type's model file; void when none"},
            &UnitData::model_script_data);
}

}  // namespace unit_database
