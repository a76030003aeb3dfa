// The script members of physics objects, in the order scripts list them.
// Bodies and phantoms both start with the members of Physic; the ray-type,
// collision-exclusion and motion members are the body's only.
#include <string_view>

#include "physics/landscape.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "script/libraries/script_vector_collector.h"
#include "script/member_binding.h"

namespace kvr {

namespace {

using script::MethodFactory;
using script::detail::MemberPointer;

// Units live above physics: their script values come through the handlers,
// and the signatures still name them.
script::ScriptValue unit_of_object(const MemberPointer&, script::LibraryHelper* object,
                                   const script::ArgumentList&, std::int32_t) {
    return unit_script_value(static_cast<Physic*>(object)->unit());
}

script::ScriptValue disable_collision_with(const MemberPointer&, script::LibraryHelper* object,
                                           const script::ArgumentList& arguments, std::int32_t) {
    static_cast<Physic*>(object)->set_disable_collision_with_unit(script_value_unit(arguments[0]));
    return {};
}

constexpr std::string_view unit_result_words[] = {"Unit"};
constexpr std::string_view unit_argument_words[] = {"", "Unit"};

template <class T>
script::ScriptVector* overlap_vector(const std::vector<T>& items) {
    auto* vector = new script::ScriptVector(true);
    ScriptVectorCollector<T> collector(*vector);
    for (T item : items) collector.collect(item);
    return vector;
}

}  // namespace

void Physic::register_members(script::MemberSet& set) {
    set.add({"name", "its name in the body description"}, &Physic::name);
    set.add({"tag", "a name scripts give it"}, &Physic::tag);
    set.add({"set_tag", "(tag) a name scripts give it"}, &Physic::set_tag);
    script::detail::add_method(set, "unit",
                               {&unit_of_object, {}, unit_result_words, 0, MethodFactory::Shape::fixed}, {});
    set.set_meaning({"unit", "the unit it belongs to; void when none"});
    set.add({"position", "its position: its owner's while out of the physics world, else the simulation's"},
            &Physic::position);
    set.add({"rotation", "its rotation: its owner's while out of the physics world, else the simulation's"},
            &Physic::rotation);
    set.add({"is_body", "whether it is a rigid body"}, &Physic::is_body);
    set.add({"is_phantom", "whether it is a phantom (a trigger volume)"}, &Physic::is_phantom);
    set.add({"ray_mode", "what rays do at it: \"block\", \"pass\" or \"ignore\""}, &Physic::ray_mode);
}

void Body::register_members(script::MemberSet& set) {
    Physic::register_members(set);
    set.add({"dynamic", "whether the simulation moves it (and its scene object)"}, &Body::is_dynamic);
    set.add({"keyframed", "whether its scene object moves it"}, &Body::is_keyframed);
    set.add({"fixed", "whether it never moves"}, &Body::is_fixed);
    set.add({"set_dynamic", "lets the simulation move it"}, &Body::set_dynamic);
    set.add({"set_keyframed",
             "(keyframed...) makes its scene object move it; a false first value makes it dynamic instead"},
            &Body::set_keyframed_by);
    set.add({"set_fixed", "makes it never move"}, &Body::set_fixed);
    set.add({"activate_tag", "the tag its unit's scripts hear when it wakes"}, &Body::activate_tag);
    set.add({"deactivate_tag", "the tag its unit's scripts hear when it falls asleep"},
            &Body::deactivate_tag);
    set.add({"enabled",
             "whether it is in the physics world; entering it gives it its scene object's last velocity"},
            &Physic::in_world, &Body::set_enabled);
    set.add({"enable_with_no_velocity", "puts it in the physics world at rest"},
            &Body::enable_with_no_velocity);
    set.add({"center_of_mass", "its centre of mass in the world"}, &Body::center_of_mass);
    set.add({"velocity", "its linear velocity, in cm per second"}, &Body::velocity);
    set.add({"set_velocity", "(velocity) its linear velocity, in cm per second"}, &Body::set_velocity);
    set.add({"set_position", "(position) moves it at once"}, &Body::set_position);
    set.add({"mass", "its mass, in kilograms"}, &Body::mass);
    set.add({"set_mass", "(mass) its mass, in kilograms"}, &Body::set_mass);
    set.add({"push",
             "(mass, velocity) the hit of a mass (kg) moving at the velocity (cm/s) at its centre of mass, "
             "paused game or not"},
            &Body::push);
    set.add({"push_at",
             "(mass, velocity, point) the hit of a mass (kg) moving at the velocity (cm/s) at the world "
             "point, paused game or not"},
            &Body::push_at);
    set.add(
        {"replace",
         "(other) takes the other body's place in the physics world, with its pose and velocities, and the "
         "other leaves it; only between bodies of one unit, while this one is out of the world"},
        &Body::replace_with);
    set.add({"set_collision_effect", "(effect) the effect played where it hits something"},
            &Body::set_collision_effect);
    set.add({"set_collision_effect_filter", "(speed) the slowest hit (cm/s) that plays the collision effect"},
            &Body::set_collision_effect_filter);
    set.add({"set_collision_script_tag",
             "(tag) the tag its unit's scripts hear when it hits something (empty: none)"},
            &Body::set_collision_script_tag);
    set.add({"set_collision_script_filter", "(speed) the slowest hit (cm/s) its unit's scripts hear of"},
            &Body::set_collision_script_filter);
    set.add({"set_collision_script_quiet_time",
             "(seconds) the least time between two hits its unit's scripts hear of"},
            &Body::set_collision_script_quiet_time);
    set.add({"set_collision_effect_quiet_time", "(seconds) the least time between two collision effects"},
            &Body::set_collision_effect_quiet_time);
    set.add({"set_enter_water_effect", "(effect) the effect played where it enters water"},
            &Body::set_enter_water_effect);
    set.add({"set_enter_water_effect_filter", "(speed) the slowest entry (cm/s) that plays the effect"},
            &Body::set_enter_water_effect_filter);
    set.add({"set_enter_water_script_tag",
             "(tag) the tag its unit's scripts hear when it enters water (empty: none)"},
            &Body::set_enter_water_script_tag);
    set.add({"set_enter_water_script_filter", "(speed) the slowest entry (cm/s) its unit's scripts hear of"},
            &Body::set_enter_water_script_filter);
    set.add({"set_exit_water_effect", "(effect) the effect played where it leaves water"},
            &Body::set_exit_water_effect);
    set.add({"set_exit_water_effect_filter", "(speed) the slowest exit (cm/s) that plays the effect"},
            &Body::set_exit_water_effect_filter);
    set.add({"set_exit_water_script_tag",
             "(tag) the tag its unit's scripts hear when it leaves water (empty: none)"},
            &Body::set_exit_water_script_tag);
    set.add({"set_exit_water_script_filter", "(speed) the slowest exit (cm/s) its unit's scripts hear of"},
            &Body::set_exit_water_script_filter);
    set.add({"in_water", "how deep it is in water, 0 (out of it) to 1"}, &Body::in_water);
    set.add({"constrained_bodies",
             "a vector of the other bodies joined to it through its unit's enabled constraints"},
            &Body::constrained_bodies_vector);
    set.add({"landscape", "the landscape it was made for; void for other bodies"}, &Body::landscape_value);
    set.add({"add_ray_type", "(type) rays of that named type hit it"}, &Physic::add_ray_type);
    set.add({"remove_ray_type", "(type) rays of that named type no longer hit it"}, &Physic::remove_ray_type);
    set.add({"has_ray_type", "(type) whether rays of that named type hit it"}, &Physic::has_ray_type);
    script::detail::add_method(
        set, "set_disable_collision_with_unit",
        {&disable_collision_with, {}, unit_argument_words, 1, MethodFactory::Shape::fixed}, {});
    set.set_meaning({"set_disable_collision_with_unit",
                     "(unit) it passes through the unit's bodies; void: hits all again"});
    set.add({"apply_force", "(force) pushes it this step with the force, in newtons"}, &Body::add_force);
    set.add(
        {"apply_force_at", "(force, point) pushes it this step with the force (newtons) at the world point"},
        &Body::add_force_at);
    set.add({"apply_torque", "(torque) turns it this step with the torque, in newton metres"},
            &Body::apply_torque);
    set.add({"apply_lin_impulse", "(impulse) changes its momentum by the impulse, in newton seconds"},
            &Body::apply_linear_impulse);
    set.add({"apply_lin_impulse_at", "(impulse, point) the impulse (newton seconds) at the world point"},
            &Body::apply_linear_impulse_at);
    set.add({"apply_ang_impulse",
             "(impulse) changes its angular momentum by the impulse, in newton metre seconds"},
            &Body::apply_angular_impulse);
}

void Phantom::register_members(script::MemberSet& set) {
    Physic::register_members(set);
    set.add({"get_overlapping_bodies",
             "(slot...) a vector of the bodies inside it (of units in the slots given; none: any)"},
            &Phantom::overlapping_bodies_vector);
    set.add({"get_overlapping_phantoms",
             "(slot...) a vector of the phantoms inside it (of units in the slots given; none: any)"},
            &Phantom::overlapping_phantoms_vector);
    set.add({"get_overlapping_units",
             "(slot...) a vector of the units with a body inside it (in the slots given; none: any)"},
            &Phantom::overlapping_units_vector);
    set.add({"enabled", "whether it is in the physics world"}, &Physic::in_world, &Phantom::set_enabled);
}

// Every vector below belongs to the script that receives it.

script::ScriptValue Body::landscape_value() const {
    return landscape_ ? landscape_->script_value() : script::ScriptValue{};
}

script::ScriptVector* Body::constrained_bodies_vector() const {
    auto* vector = new script::ScriptVector(true);
    ScriptVectorCollector<Body*> collector(*vector);
    collect_constrained_bodies(collector);
    return vector;
}

script::ScriptVector* Phantom::overlapping_bodies_vector(const script::ArgumentList& slots) const {
    return overlap_vector(overlapping_bodies(SlotMask::from_script_values(slots)));
}

script::ScriptVector* Phantom::overlapping_phantoms_vector(const script::ArgumentList& slots) const {
    return overlap_vector(overlapping_phantoms(SlotMask::from_script_values(slots)));
}

script::ScriptVector* Phantom::overlapping_units_vector(const script::ArgumentList& slots) const {
    return overlap_vector(overlapping_units(SlotMask::from_script_values(slots)));
}

}  // namespace kvr
