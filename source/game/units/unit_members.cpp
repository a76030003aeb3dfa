#include <vector>

#include "game/units/unit.h"
#include "online/stats_block.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

std::vector<Unit::MemberAdder>& member_adders() {
    static std::vector<Unit::MemberAdder> adders;
    return adders;
}

}  // namespace

void Unit::add_member_adder(MemberAdder adder) { member_adders().push_back(adder); }

// The members every unit shares, in the order scripts list them; the type
// tables (one per unit type) start from this one.
void Unit::register_members(script::MemberSet& set) {
    set.add("slot", &Unit::slot, &Unit::set_slot);
    set.add("set_rumble_enabled", &Unit::set_rumble_enabled);
    set.add("rumble_enabled", &Unit::rumble_enabled);
    set.add("editor_id", &Unit::editor_id);
    set.add("set_editor_id", &Unit::set_editor_id);
    set.add("deactivate", &Unit::deactivate);
    set.add("activate", &Unit::activate);
    set.add("active", &Unit::active);
    set.add("type", &Unit::type);
    set.add("name", &Unit::name);
    set.add("script_data", &Unit::script_data);
    set.add("find_statsblock", &Unit::find_statsblock);
    set.add("statsblock", &Unit::statsblock);
    set.add("radius", &Unit::radius, &Unit::set_radius);
    set.add("separate", &Unit::separate, &Unit::set_separate);
    set.add("separate_distance", &Unit::separate_distance, &Unit::set_separate_distance);
    set.add("mass_unit_data", &Unit::mass_unit_data, &Unit::set_mass_unit_data);
    set.add("network_sync", &Unit::network_sync);
    set.add("occluded", &Unit::occluded);
    set.add("set_sweeper_active", &Unit::set_sweeper_active);
    for (MemberAdder adder : member_adders()) adder(set);
}

}  // namespace kvr
