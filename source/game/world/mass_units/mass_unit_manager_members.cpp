// The script members of the mass-unit manager, in the order of its table.
#include "game/units/unit.h"
#include "game/world/mass_units/mass_unit_manager.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

void MassUnitManagerInterface::register_members(kvr::script::MemberSet& set) {
    using Self = MassUnitManagerInterface;
    using kvr::script::ScriptValue;
    set.add_with_defaults({"spawn_unit",
                           "(type, position, rotation, data) places a mass unit of the type (a full unit "
                           "when the manager is off); the unit when one is made now, else void"},
                          &Self::spawn_unit,
                          {ScriptValue::from_rotation(kvr::GQuat{0.0f, 0.0f, 0.0f, 1.0f}), ScriptValue()});
    set.add({"can_spawn_unit", "(type) whether the type is a mass-unit type"}, &Self::can_spawn_unit);
    set.add({"enabled", "whether mass units are on"}, &Self::enabled);
    set.add({"set_enabled", "(on) switches mass units on or off"}, &Self::set_enabled);
    set.add({"frozen", "whether mass units stand still (no promotion or demotion)"}, &Self::frozen);
    set.add({"freeze", "(on) whether mass units stand still"}, &Self::freeze);
    set.add(
        {"jump", "(position) the next update promotes around the position, as if the camera jumped there"},
        &Self::jump);
    set.add({"save", "(file) writes the pooled types' instances to the file"}, &Self::save);
    set.add({"load", "(file, [offset]) places the instances of the file, moved by the offset"}, &Self::load);
    set.add({"unit_positions", "(type) a vector of the positions of the type's instances"},
            &Self::unit_positions);
    set.add({"unit_rotations", "(type) a vector of the rotations of the type's instances"},
            &Self::unit_rotations);
    set.add({"pool_spawned_types_loaded", "a vector of the names of the pooled types that are loaded"},
            &Self::pool_spawned_types_loaded);
    set.add({"delete_all_units", "deletes every mass unit"}, &Self::delete_all_units);
    set.add({"delete_units", "(type) deletes the type's mass units"}, &Self::delete_units);
    set.add({"add_external_viewer", "(unit) units near the unit are promoted as near a camera"},
            &Self::add_external_viewer);
    set.add({"remove_external_viewer", "(unit) stops `add_external_viewer`"}, &Self::remove_external_viewer);
    set.add({"set_full_physics_simulation", "(on) whether the spawned kind's units keep full physics"},
            &Self::set_full_physics_simulation);
}
