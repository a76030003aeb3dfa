// The script members of the mass-unit manager, in the order of its table.
#include "game/units/unit.h"
#include "game/world/mass_unit_manager.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

void MassUnitManagerInterface::register_members(kvr::script::MemberSet& set) {
    using Self = MassUnitManagerInterface;
    using kvr::script::ScriptValue;
    set.add_with_defaults("spawn_unit", &Self::spawn_unit,
                          {ScriptValue::from_rotation(kvr::GQuat{0.0f, 0.0f, 0.0f, 1.0f}), ScriptValue()});
    set.add("can_spawn_unit", &Self::can_spawn_unit);
    set.add("enabled", &Self::enabled);
    set.add("set_enabled", &Self::set_enabled);
    set.add("frozen", &Self::frozen);
    set.add("freeze", &Self::freeze);
    set.add("jump", &Self::jump);
    set.add("save", &Self::save);
    set.add("load", &Self::load);
    set.add("unit_positions", &Self::unit_positions);
    set.add("unit_rotations", &Self::unit_rotations);
    set.add("pool_spawned_types_loaded", &Self::pool_spawned_types_loaded);
    set.add("delete_all_units", &Self::delete_all_units);
    set.add("delete_units", &Self::delete_units);
    set.add("add_external_viewer", &Self::add_external_viewer);
    set.add("remove_external_viewer", &Self::remove_external_viewer);
    set.add("set_full_physics_simulation", &Self::set_full_physics_simulation);
}
