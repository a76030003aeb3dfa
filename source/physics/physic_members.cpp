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
    set.add("name", &Physic::name);
    set.add("tag", &Physic::tag);
    set.add("set_tag", &Physic::set_tag);
    script::detail::add_method(set, "unit",
                               {&unit_of_object, {}, unit_result_words, 0, MethodFactory::Shape::fixed}, {});
    set.add("position", &Physic::position);
    set.add("rotation", &Physic::rotation);
    set.add("is_body", &Physic::is_body);
    set.add("is_phantom", &Physic::is_phantom);
    set.add("ray_mode", &Physic::ray_mode);
}

void Body::register_members(script::MemberSet& set) {
    Physic::register_members(set);
    set.add("dynamic", &Body::is_dynamic);
    set.add("keyframed", &Body::is_keyframed);
    set.add("fixed", &Body::is_fixed);
    set.add("set_dynamic", &Body::set_dynamic);
    set.add("set_keyframed", &Body::set_keyframed_by);
    set.add("set_fixed", &Body::set_fixed);
    set.add("activate_tag", &Body::activate_tag);
    set.add("deactivate_tag", &Body::deactivate_tag);
    set.add("enabled", &Physic::in_world, &Body::set_enabled);
    set.add("enable_with_no_velocity", &Body::enable_with_no_velocity);
    set.add("center_of_mass", &Body::center_of_mass);
    set.add("velocity", &Body::velocity);
    set.add("set_velocity", &Body::set_velocity);
    set.add("set_position", &Body::set_position);
    set.add("mass", &Body::mass);
    set.add("set_mass", &Body::set_mass);
    set.add("push", &Body::push);
    set.add("push_at", &Body::push_at);
    set.add("replace", &Body::replace_with);
    set.add("set_collision_effect", &Body::set_collision_effect);
    set.add("set_collision_effect_filter", &Body::set_collision_effect_filter);
    set.add("set_collision_script_tag", &Body::set_collision_script_tag);
    set.add("set_collision_script_filter", &Body::set_collision_script_filter);
    set.add("set_collision_script_quiet_time", &Body::set_collision_script_quiet_time);
    set.add("set_collision_effect_quiet_time", &Body::set_collision_effect_quiet_time);
    set.add("set_enter_water_effect", &Body::set_enter_water_effect);
    set.add("set_enter_water_effect_filter", &Body::set_enter_water_effect_filter);
    set.add("set_enter_water_script_tag", &Body::set_enter_water_script_tag);
    set.add("set_enter_water_script_filter", &Body::set_enter_water_script_filter);
    set.add("set_exit_water_effect", &Body::set_exit_water_effect);
    set.add("set_exit_water_effect_filter", &Body::set_exit_water_effect_filter);
    set.add("set_exit_water_script_tag", &Body::set_exit_water_script_tag);
    set.add("set_exit_water_script_filter", &Body::set_exit_water_script_filter);
    set.add("in_water", &Body::in_water);
    set.add("constrained_bodies", &Body::constrained_bodies_vector);
    set.add("landscape", &Body::landscape_value);
    set.add("add_ray_type", &Physic::add_ray_type);
    set.add("remove_ray_type", &Physic::remove_ray_type);
    set.add("has_ray_type", &Physic::has_ray_type);
    script::detail::add_method(
        set, "set_disable_collision_with_unit",
        {&disable_collision_with, {}, unit_argument_words, 1, MethodFactory::Shape::fixed}, {});
    set.add("apply_force", &Body::add_force);
    set.add("apply_force_at", &Body::add_force_at);
    set.add("apply_torque", &Body::apply_torque);
    set.add("apply_lin_impulse", &Body::apply_linear_impulse);
    set.add("apply_lin_impulse_at", &Body::apply_linear_impulse_at);
    set.add("apply_ang_impulse", &Body::apply_angular_impulse);
}

void Phantom::register_members(script::MemberSet& set) {
    Physic::register_members(set);
    set.add("get_overlapping_bodies", &Phantom::overlapping_bodies_vector);
    set.add("get_overlapping_phantoms", &Phantom::overlapping_phantoms_vector);
    set.add("get_overlapping_units", &Phantom::overlapping_units_vector);
    set.add("enabled", &Physic::in_world, &Phantom::set_enabled);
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
