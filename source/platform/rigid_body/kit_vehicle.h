// The kit's vehicle: a dynamic rigid body (the chassis) that rides on
// ray-cast wheels, with its driver input, steering, engine, transmission,
// brakes, suspension and aerodynamics, in metres, radians, seconds,
// kilograms and revolutions per minute.
//
// The chassis frame is the chassis body's own (its origin's) frame: +x to
// the right, +y forward, +z up. Hardpoints, suspension directions and
// axles are given in it.
//
// A vehicle does nothing by itself: something steps it once per world step
// (an Action in the chassis's world, kit_world.h), and its step reads the
// driver input, runs the components in the order driver input, steering,
// transmission and engine, brakes, aerodynamics, then the wheels' rays,
// suspension and friction (Bullet's btRaycastVehicle underneath), and last
// the external controllers (angular velocity dampers).
//
// Ownership: the vehicle holds a reference to its chassis, its steering
// and its dampers; the maker holds one reference to the vehicle. Makers
// answer null, and report through the kit's error handler, for a missing
// or non-dynamic chassis or a setup without wheels. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rigid_body/kit_base.h"
#include "platform/rigid_body/kit_types.h"

class btRaycastVehicle;
class btVector3;

namespace kvr::rigid_body {

class RigidBody;

// Per wheel: what the wheels, suspension, steering, transmission and brake
// components keep of it.
struct VehicleWheelSetup {
    std::int32_t axle = 0;
    float radius = 0.4f;
    float width = 0.2f;
    float mass = 10.0f;
    float friction = 1.25f;
    float viscosity_friction = 0.05f;
    float max_friction = 2.5f;
    float force_feedback_multiplier = 1.0f;
    Vector4 hardpoint;
    Vector4 direction{0.0f, 0.0f, -1.0f, 1.0f};
    float suspension_length = 0.35f;
    // Spring and dampers per kilogram of chassis.
    float suspension_strength = 50.0f;
    float damping_compression = 3.0f;
    float damping_relaxation = 3.0f;
    bool does_steer = true;
    // This wheel's share of the engine's torque.
    float torque_ratio = 0.25f;
    float max_braking_torque = 1500.0f;
    // A pedal held above this for the brake's time to block locks the wheel.
    float min_pedal_input_to_block = 0.9f;
    bool handbrake = true;
};

struct DriverInputSetup {
    float slope_change_point_x = 0.7f;
    float initial_slope = 0.5f;
    float dead_zone = 0.0f;
    // Braking while (nearly) stopped drives backwards.
    bool auto_reverse = true;
};

struct EngineSetup {
    float min_rpm = 1000.0f;
    float opt_rpm = 5500.0f;
    float max_rpm = 7500.0f;
    float torque = 500.0f;
    float torque_factor_at_min_rpm = 0.8f;
    float torque_factor_at_max_rpm = 0.8f;
    float resistance_factor_at_min_rpm = 0.05f;
    float resistance_factor_at_opt_rpm = 0.1f;
    float resistance_factor_at_max_rpm = 0.3f;
    float clutch_slip_rpm = 2000.0f;
};

struct TransmissionSetup {
    float downshift_rpm = 3500.0f;
    float upshift_rpm = 6500.0f;
    float clutch_delay_time = 0.0f;
    float reverse_gear_ratio = 0.2f;
    std::vector<float> gears_ratio{2.0f, 1.5f, 1.0f, 0.75f};
    float primary_transmission_ratio = 10.472f;
};

struct AerodynamicsSetup {
    float air_density = 1.3f;
    float frontal_area = 1.0f;
    float drag_coefficient = 0.7f;
    float lift_coefficient = -0.3f;
    // An acceleration, world axes.
    Vector4 extra_gravity{0.0f, 0.0f, -5.0f, 0.0f};
};

// The driver's controls as a pad gives them: a steering position (-1 full
// left, +1 full right) and one accelerator/brake axis (-1 full throttle,
// +1 full brake), two buttons.
struct DriverInput {
    float steering = 0.0f;
    float accelerator_brake = 0.0f;
    bool handbrake = false;
    bool reverse = false;
};

// Slows the chassis's spin: by the normal damping below the threshold
// (radians per second), by the collision damping above it.
class AngularVelocityDamper final : public ReferencedObject {
public:
    AngularVelocityDamper(float normal, float collision, float threshold)
        : normal_spin_damping(normal), collision_spin_damping(collision), collision_threshold(threshold) {}
    void apply(RigidBody& chassis, float dt) const;

    float normal_spin_damping;
    float collision_spin_damping;
    float collision_threshold;
};

// Turns the wheels. The default turns the steering wheels by the main
// angle and leaves the others straight; update may be replaced.
class Steering : public ReferencedObject {
public:
    Steering(float max_steering_angle, float max_speed_full_steering_angle, std::vector<bool> does_steer);

    // From the driver's steering output (-1 to 1) and the chassis's speed
    // along its forward axis (metres per second).
    virtual void update(float steering_output, float forward_speed);

    float main_steering_angle() const { return main_angle_; }
    float wheel_steering_angle(std::size_t wheel) const { return wheel_angles_[wheel]; }
    std::size_t wheel_count() const { return wheel_angles_.size(); }

protected:
    // The full angle, narrowed with the square of speed past the speed of
    // full steering.
    float main_angle_for(float steering_output, float forward_speed) const;
    bool does_steer(std::size_t wheel) const { return does_steer_[wheel]; }
    void set_main_angle(float angle) { main_angle_ = angle; }
    void set_wheel_angle(std::size_t wheel, float angle) { wheel_angles_[wheel] = angle; }

private:
    float max_angle_;
    float max_speed_;
    std::vector<bool> does_steer_;
    float main_angle_ = 0.0f;
    std::vector<float> wheel_angles_;
};

struct VehicleSetup {
    float chassis_mass = 1000.0f;
    std::vector<VehicleWheelSetup> wheels;
    DriverInputSetup driver_input;
    EngineSetup engine;
    TransmissionSetup transmission;
    float min_time_to_block = 1000.0f;
    AerodynamicsSetup aerodynamics;
    float friction_equalizer = 0.5f;
    float torque_roll_factor = 0.25f;
    float torque_pitch_factor = 0.5f;
    float torque_yaw_factor = 0.35f;
    float extra_torque_factor = -0.5f;
    float max_velocity_for_positional_friction = 10.0f;
    float chassis_unit_inertia_yaw = 1.0f;
    float chassis_unit_inertia_roll = 0.4f;
    float chassis_unit_inertia_pitch = 1.0f;
};

class RaycastVehicle final : public ReferencedObject {
public:
    // Takes a reference to the chassis, the steering and each damper.
    static RaycastVehicle* create(const VehicleSetup& setup, RigidBody* chassis, Steering* steering,
                                  const std::vector<AngularVelocityDamper*>& dampers);
    ~RaycastVehicle() override;

    // One step of dt seconds; nothing while the chassis is out of a world.
    void step(float dt);

    DriverInput& driver_input() { return input_; }
    RigidBody& chassis() const { return *chassis_; }
    Steering& steering() const { return *steering_; }

    float rpm() const { return rpm_; }
    // 0 is the first forward gear.
    std::int32_t current_gear() const { return gear_; }
    bool is_reversing() const { return reversing_; }
    // The pedals the driver input gave in the last step, 0 to 1.
    float accelerator_pedal() const { return accelerator_; }
    float brake_pedal() const { return brake_; }
    // The chassis's speed along its forward axis, metres per second.
    float forward_speed() const;

    std::size_t wheel_count() const { return wheels_.size(); }
    const VehicleWheelSetup& wheel(std::size_t index) const { return wheels_[index]; }
    // Where the wheel's centre is and how it is turned (its x axis forward,
    // y up and z along the axle, steering and spin included), after the
    // last step.
    Vector4 wheel_position(std::size_t index) const;
    Quaternion wheel_rotation(std::size_t index) const;
    bool wheel_in_contact(std::size_t index) const;
    // The power the wheel's sliding turns into heat in the last step
    // (watts); 0 while it rolls or is in the air.
    float skid_energy(std::size_t index) const;
    float wheel_radius(std::size_t index) const;
    float wheel_width(std::size_t index) const { return wheels_[index].width; }
    // The transmission's ratios keep what they were made with.
    void set_wheel_radius(std::size_t index, float radius);
    const TransmissionSetup& transmission() const { return setup_.transmission; }

private:
    RaycastVehicle() = default;
    void read_driver_input(float speed, float dt);
    void run_transmission_and_engine(float speed, float dt);
    void run_brakes(float dt);
    void run_aerodynamics(float dt);
    void soften_pitch(const btVector3& spin_before, float dt);
    float engine_torque(float rpm, float throttle) const;

    VehicleSetup setup_;
    std::vector<VehicleWheelSetup> wheels_;
    RigidBody* chassis_ = nullptr;
    Steering* steering_ = nullptr;
    std::vector<AngularVelocityDamper*> dampers_;
    struct Native;
    Native* native_ = nullptr;
    DriverInput input_;
    float accelerator_ = 0.0f;
    float brake_ = 0.0f;
    float rpm_ = 0.0f;
    std::int32_t gear_ = 0;
    bool reversing_ = false;
    float clutch_delay_ = 0.0f;
    // Per wheel: how long the pedal has held it past its blocking input.
    std::vector<float> blocking_time_;
    std::vector<float> skid_;
};

}  // namespace kvr::rigid_body
