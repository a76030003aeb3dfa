// The description of a vehicle: what a scene-model file's `vehicle`
// element says about its chassis, wheels, driver input, steering, engine,
// transmission, brakes, aerodynamics, dampers and skid callbacks, with the
// defaults of every value the element leaves out. One per scene-model
// definition, which owns it; each vehicle built from the definition keeps
// its own copy.
//
// Values are in engine units (centimetres, degrees, kilograms, seconds,
// revolutions per minute); the vehicle converts what the rigid-body kit
// takes in metres or radians. A number that is not finite, or a top speed
// below 1, keeps the field's value, with a warning naming the file and
// line, as a gear ratio of 0 or below; nothing else is checked here: a
// chassis without a body or a vehicle without wheels is the vehicle's to
// refuse (a chassis body or wheel object that names nothing of the model is
// said by the first vehicle built).
#pragma once

#include <cstdint>
#include <vector>

#include "scene/model/scene_model_definition.h"
#include "script/interned_name.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

namespace kvr {

class Registry;
class XMLNode;

struct WheelDescription {
    // The model's object that shows the wheel; none: no visible wheel.
    script::idstring object;
    // Where it was written, for messages.
    DataPlace object_place;
    std::int32_t axle = 0;
    float radius = 40.0f;
    float width = 20.0f;
    float mass = 10.0f;
    float friction = 1.25f;
    float viscosity_friction = 0.05f;
    float max_friction = 2.5f;
    float force_feedback_multiplier = 1.0f;
    bool is_steering = true;
    float transmission_ratio = 0.25f;
    float braking_torque = 1500.0f;
    float pedal_input_to_block = 0.9f;
    bool handbrake = true;
    // In the chassis frame.
    Vector3 hardpoint{0.0f, 0.0f, 0.0f};
    Vector3 suspension_direction{0.0f, 0.0f, -1.0f};
    float suspension_length = 35.0f;
    float suspension_strength = 50.0f;
    float damping_compression = 3.0f;
    float damping_relaxation = 3.0f;
};

// A script function called when the wheels' smoothed skid value crosses a
// threshold. The first four fields are the running vehicle's state.
struct SkidCallback {
    static constexpr std::int32_t all_wheels = -1;  // the wheel skidding most
    static constexpr std::int32_t each_wheel = -2;

    float average = 0.0f;
    bool active = false;
    std::int32_t repeat_counter = 0;
    std::int32_t last_wheel = 0;

    float energy = 500.0f;
    std::int32_t average_over = 10;
    // The member of the unit's script data that holds the functions.
    script::idstring class_name;
    script::idstring above;
    script::idstring below;
    script::idstring during;
    // Frames between "during" calls.
    std::int32_t repeat = 30;
    std::int32_t wheel = all_wheels;
};

struct AngularVelocityDamping {
    bool enabled = false;
    float spin_damping = 1.0f;
    float collision_spin_damping = 0.0f;
    float collision_threshold = 4.0f;
};

class VehicleInfo final : public SceneModelDefinition::Owned {
public:
    // Reads the element over the current values: absent attributes keep
    // them, and wheels and skid callbacks are appended.
    void load(const XMLNode& element);

    // The engine's max rpm over wheel 0's rpm at the top speed; 0 without
    // wheels, with a wheel 0 of radius 0, or when the quotient overflows.
    float primary_transmission_ratio() const;

    script::idstring name;

    struct Chassis {
        script::idstring body;
        // Where it was written, for messages.
        DataPlace body_place;
        float mass = 1000.0f;
        float inertia_yaw = 1.0f;
        float inertia_roll = 0.4f;
        float inertia_pitch = 1.0f;
        Vector3 center_of_mass_offset{0.0f, 0.0f, 0.0f};
    } chassis;

    std::vector<WheelDescription> wheels;

    struct Input {
        float slope_change_point = 0.7f;
        float initial_slope = 0.5f;
        float dead_zone = 0.0f;
        bool auto_reverse = true;
    } input;

    struct Steering {
        float max_angle = 35.0f;
        float max_speed = 3100.0f;
        // "tank" steers by the wheels' speeds; anything else turns them.
        script::idstring type = script::interned<"normal">();
    } steering;

    struct Engine {
        float torque = 500.0f;
        float min_rpm = 1000.0f;
        float opt_rpm = 5500.0f;
        float max_rpm = 7500.0f;
        float torque_at_min_rpm = 0.8f;
        float torque_at_max_rpm = 0.8f;
        float resistance_at_min_rpm = 0.05f;
        float resistance_at_opt_rpm = 0.1f;
        float resistance_at_max_rpm = 0.3f;
        float clutch_slip_rpm = 2000.0f;
    } engine;

    struct Transmission {
        float downshift_rpm = 3500.0f;
        float upshift_rpm = 6500.0f;
        float top_speed = 3000.0f;
        float clutch_delay_time = 0.0f;
        float reverse_gear_ratio = 0.2f;
        std::vector<float> gear_ratios{2.0f, 1.5f, 1.0f, 0.75f};
    } transmission;

    struct Brake {
        float time_to_block = 1000.0f;
    } brake;

    struct Aerodynamics {
        float air_density = 1.3f;
        float frontal_area = 1.0f;
        float drag_coefficient = 0.7f;
        float lift_coefficient = -0.3f;
        Vector3 extra_gravity{0.0f, 0.0f, -500.0f};
    } aerodynamics;

    struct Base {
        float friction_equalizer = 0.5f;
        float torque_roll_factor = 0.25f;
        float torque_pitch_factor = 0.5f;
        float torque_yaw_factor = 0.35f;
        float extra_torque_factor = -0.5f;
        float max_velocity_for_positional_friction = 1000.0f;
    } base;

    AngularVelocityDamping angular_velocity_damper;
    bool tilt_controller = false;
    struct FlightDamping : AngularVelocityDamping {
        float blend_time = 0.1f;
    } flight_angular_velocity_damper;

    std::vector<SkidCallback> skid_callbacks;

    // Written by the first vehicle built from the description once it has
    // said the names that name nothing of its model.
    mutable bool names_checked = false;
};

// The definition's vehicle description; null when its file has none.
const VehicleInfo* vehicle_info_of(const SceneModelDefinition& definition);

// Gives scene-model loading the reader of `vehicle` elements; a second
// element in one file replaces the first one's description.
void add_scene_model_vehicles(Registry& registry);

}  // namespace kvr
