#include "game/units/vehicles/vehicle_info.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "scene/model/scene_model_handlers.h"
#include "script/interned_name.h"
#include "script/registry.h"
#include "utility/text/number_reader.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

struct FloatField {
    const char* attribute;
    float* field;
};

// Reads the attributes in the order given; absent ones keep their fields,
// and so do values that are not finite, which the physics kit would carry
// into the chassis and every body it touches.
void read_floats(const XMLNode& element, std::initializer_list<FloatField> fields) {
    for (const FloatField& f : fields) read_finite_float(element, *f.field, idstring(f.attribute));
}

void read_damping(const XMLNode& element, AngularVelocityDamping& damping) {
    damping.enabled = true;
    read_floats(element, {{"spin_damping", &damping.spin_damping},
                          {"collision_spin_damping", &damping.collision_spin_damping},
                          {"collision_threshold", &damping.collision_threshold}});
}

void read_chassis(const XMLNode& element, VehicleInfo::Chassis& chassis) {
    chassis.body = element.parameter_id(interned<"body">(), idstring());
    chassis.body_place = data_value_place(element, interned<"body">());
    read_floats(element, {{"mass", &chassis.mass},
                          {"inertia_yaw", &chassis.inertia_yaw},
                          {"inertia_roll", &chassis.inertia_roll},
                          {"inertia_pitch", &chassis.inertia_pitch}});
    const std::string* offset = element.find_parameter(interned<"center_of_mass_offset">(), nullptr);
    if (offset == nullptr) return;
    float read[3] = {};
    std::size_t count = 0;
    if (read_float_list(*offset, read, 3, count) != NumberFault::none) {
        element.warn_unread(interned<"center_of_mass_offset">(), *offset,
                            float_list_fault_text(3) + "; it is ignored");
        return;
    }
    // Fewer than three numbers: the first lowers the centre of mass by that
    // much.
    chassis.center_of_mass_offset =
        count == 3 ? Vector3{read[0], read[1], read[2]} : Vector3{0.0f, 0.0f, -read[0]};
}

WheelDescription read_wheel(const XMLNode& element) {
    WheelDescription wheel;
    wheel.object = element.parameter_id(interned<"object">(), idstring());
    wheel.object_place = data_value_place(element, interned<"object">());
    element.read_int(wheel.axle, interned<"axle">());
    // A wheel's ray reaches its suspension and radius below the hardpoint:
    // a length past any vehicle's (1e30) walks a height field's cells
    // without end. Lengths are centimetres, from 0 to a kilometre.
    constexpr NumberRange<float> length{0.0f, 100000.0f};
    read_finite_float(element, wheel.radius, interned<"radius">(), length);
    read_finite_float(element, wheel.width, interned<"width">(), length);
    read_floats(element, {{"mass", &wheel.mass},
                          {"friction", &wheel.friction},
                          {"viscosity_friction", &wheel.viscosity_friction},
                          {"max_friction", &wheel.max_friction},
                          {"force_feedback_multiplier", &wheel.force_feedback_multiplier}});
    element.read_bool(wheel.is_steering, interned<"is_steering">());
    read_floats(element, {{"transmission_ratio", &wheel.transmission_ratio},
                          {"braking_torque", &wheel.braking_torque}});
    element.read_bool(wheel.handbrake, interned<"handbrake">());
    read_finite_float(element, wheel.pedal_input_to_block, interned<"pedal_input_to_block">());
    read_finite_vector3(element, wheel.hardpoint, interned<"hardpoint">());
    read_finite_vector3(element, wheel.suspension_direction, interned<"suspension_direction">());
    read_finite_float(element, wheel.suspension_length, interned<"suspension_length">(), length);
    read_floats(element, {{"suspension_strength", &wheel.suspension_strength},
                          {"damping_compression", &wheel.damping_compression},
                          {"damping_relaxation", &wheel.damping_relaxation}});
    return wheel;
}

void read_transmission(const XMLNode& element, VehicleInfo::Transmission& transmission) {
    read_floats(element,
                {{"downshift_rpm", &transmission.downshift_rpm}, {"upshift_rpm", &transmission.upshift_rpm}});
    // The engine's ratio to the wheels divides by it: at 0 that ratio is
    // infinite and a driven chassis NaN, below 0 the engine runs backwards.
    element.read_float(transmission.top_speed, interned<"top_speed">(),
                       {1.0f, std::numeric_limits<float>::max()});
    read_floats(element, {{"clutch_delay_time", &transmission.clutch_delay_time},
                          {"reverse_gear_ratio", &transmission.reverse_gear_ratio}});
    // The first gear replaces the whole list.
    bool first = true;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() != interned<"gear">()) continue;
        if (first) transmission.gear_ratios.clear();
        first = false;
        // A gear of ratio 0 or below drives nothing forwards.
        float ratio = 1.0f;
        if (read_finite_float(**it, ratio, interned<"ratio">()) && !(ratio > 0.0f)) {
            warn_data_value("Vehicle", **it, interned<"ratio">(),
                            "is not above 0; the gear takes a ratio of 1");
            ratio = 1.0f;
        }
        transmission.gear_ratios.push_back(ratio);
    }
}

SkidCallback read_skid_callback(const XMLNode& element) {
    SkidCallback skid;
    read_finite_float(element, skid.energy, interned<"energy">());
    element.read_int(skid.average_over, interned<"average_over">());
    element.read_id(skid.class_name, interned<"class_name">());
    element.read_id(skid.above, interned<"above">());
    element.read_id(skid.below, interned<"below">());
    element.read_id(skid.during, interned<"during">());
    element.read_int(skid.repeat, interned<"repeat">());
    if (const std::string* wheel = element.find_parameter(interned<"wheel">(), nullptr)) {
        if (*wheel == "all") {
            skid.wheel = SkidCallback::all_wheels;
        } else if (*wheel == "each") {
            skid.wheel = SkidCallback::each_wheel;
        } else {
            element.read_int(skid.wheel, interned<"wheel">());
        }
    }
    return skid;
}

bool read_vehicle(SceneModelReading& reading, const XMLNode& element) {
    auto info = std::make_unique<VehicleInfo>();
    info->load(element);
    auto& owned = reading.definition.owned_objects;
    std::erase_if(owned, [](const auto& object) { return dynamic_cast<const VehicleInfo*>(object.get()); });
    owned.push_back(std::move(info));
    return true;
}

}  // namespace

void VehicleInfo::load(const XMLNode& element) {
    name = element.parameter_id(interned<"name">(), idstring());
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        const idstring tag = child.name_id();
        if (tag == interned<"chassis">()) {
            read_chassis(child, chassis);
        } else if (tag == interned<"wheels">()) {
            for (auto wheel = child.children_begin(XMLNode::element); wheel != child.children_end();
                 ++wheel) {
                if ((*wheel)->name_id() == interned<"wheel">()) wheels.push_back(read_wheel(**wheel));
            }
        } else if (tag == interned<"input">()) {
            read_floats(child, {{"slope_change_point", &input.slope_change_point},
                                {"initial_slope", &input.initial_slope},
                                {"dead_zone", &input.dead_zone}});
            child.read_bool(input.auto_reverse, interned<"auto_reverse">());
        } else if (tag == interned<"steering">()) {
            read_floats(child, {{"max_angle", &steering.max_angle}, {"max_speed", &steering.max_speed}});
            child.read_id(steering.type, interned<"type">());
        } else if (tag == interned<"engine">()) {
            read_floats(child, {{"torque", &engine.torque},
                                {"min_rpm", &engine.min_rpm},
                                {"opt_rpm", &engine.opt_rpm},
                                {"max_rpm", &engine.max_rpm},
                                {"torque_at_min_rpm", &engine.torque_at_min_rpm},
                                {"torque_at_max_rpm", &engine.torque_at_max_rpm},
                                {"resistance_at_min_rpm", &engine.resistance_at_min_rpm},
                                {"resistance_at_opt_rpm", &engine.resistance_at_opt_rpm},
                                {"resistance_at_max_rpm", &engine.resistance_at_max_rpm},
                                {"clutch_slip_rpm", &engine.clutch_slip_rpm}});
        } else if (tag == interned<"transmission">()) {
            read_transmission(child, transmission);
        } else if (tag == interned<"brake">()) {
            read_finite_float(child, brake.time_to_block, interned<"time_to_block">());
        } else if (tag == interned<"aerodynamics">()) {
            read_floats(child, {{"air_density", &aerodynamics.air_density},
                                {"frontal_area", &aerodynamics.frontal_area},
                                {"drag_coefficient", &aerodynamics.drag_coefficient},
                                {"lift_coefficient", &aerodynamics.lift_coefficient}});
            read_finite_vector3(child, aerodynamics.extra_gravity, interned<"extra_gravity">());
        } else if (tag == interned<"base">()) {
            read_floats(child, {{"friction_equalizer", &base.friction_equalizer},
                                {"torque_roll_factor", &base.torque_roll_factor},
                                {"torque_pitch_factor", &base.torque_pitch_factor},
                                {"torque_yaw_factor", &base.torque_yaw_factor},
                                {"extra_torque_factor", &base.extra_torque_factor},
                                {"max_velocity_for_positional_friction",
                                 &base.max_velocity_for_positional_friction}});
        } else if (tag == interned<"angular_velocity_damper">()) {
            read_damping(child, angular_velocity_damper);
        } else if (tag == interned<"tilt_controller">()) {
            child.mark_read();  // its presence says it all
            tilt_controller = true;
        } else if (tag == interned<"flight_angular_velocity_damper">()) {
            read_damping(child, flight_angular_velocity_damper);
            read_finite_float(child, flight_angular_velocity_damper.blend_time, interned<"blend_time">());
        } else if (tag == interned<"skid_callback">()) {
            skid_callbacks.push_back(read_skid_callback(child));
        }
    }
}

float VehicleInfo::primary_transmission_ratio() const {
    if (wheels.empty() || wheels[0].radius == 0.0f) return 0.0f;
    // The scale cancels out of speed over radius.
    const float wheel_rpm = (transmission.top_speed / wheels[0].radius) * 60.0f * 0.15915494f;
    const float ratio = engine.max_rpm / wheel_rpm;
    // A huge wheel (or engine) overflows the quotient: an infinite ratio
    // would make a driven chassis NaN, so it is none, as without a wheel.
    return std::isfinite(ratio) ? ratio : 0.0f;
}

const VehicleInfo* vehicle_info_of(const SceneModelDefinition& definition) {
    for (const auto& object : definition.owned_objects) {
        if (const auto* info = dynamic_cast<const VehicleInfo*>(object.get())) return info;
    }
    return nullptr;
}

void add_scene_model_vehicles(Registry& registry) {
    registry.handlers<SceneModelHandlers>().set_element(interned<"vehicle">(), &read_vehicle, false);
}

}  // namespace kvr
