// The vehicle of a scene model: the model's chassis body driving on the
// rigid-body kit's ray-cast vehicle, built from the model definition's
// vehicle description (vehicle_info.h), steered by scripts through the
// unit's "vehicle" member.
//
// Ownership: the scene model owns the vehicle. The vehicle holds the kit
// vehicle through the action that steps it; the action is in the physics
// world while the vehicle is active (set_active, which the model calls as
// it is switched) and leaves it when the vehicle goes. The chassis body and
// the wheel objects are the model's.
//
// Each frame, after the physics steps, the animation pass applies the
// vehicle: the wheel objects go where the kit has the wheels, flight and
// ground time advance by the "game" timer, the flight damper blends in and
// the skid callbacks reach the unit's script data.
//
// Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "game/units/vehicles/vehicle_info.h"
#include "scene/model/vehicle_interface.h"

namespace kvr {

class Body;
class Object3D;
class SceneModel;

namespace rigid_body {
class AngularVelocityDamper;
class Constraint;
class RaycastVehicle;
}  // namespace rigid_body

class Vehicle final : public Class<Vehicle, VehicleInterface> {
public:
    // Scripts and the object model see it as the vehicle interface's id.
    static constexpr std::uint32_t class_id = VehicleInterface::class_id;
    static constexpr bool owns_class_id = false;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Vehicle";
    static void register_members(script::MemberSet& set);  // vehicle_members.cpp

    // Null, after a report, when the model has no dynamic body of the
    // chassis's name or the description has no wheels.
    static std::unique_ptr<Vehicle> create(const VehicleInfo& description, SceneModel& model);
    ~Vehicle() override;

    void add_to_world() override;
    void set_active(bool on) override;
    void apply_animation() override;
    void add_dependencies(std::vector<Animatable*>& update_order) const override;
    void add_extra_dependencies(std::vector<Animatable*>& update_order) const override;

    // Script members. Steering -1 (left) to 1 (right); a positive throttle
    // accelerates, a negative one brakes. A number that is not finite
    // keeps the value it would replace.
    void drive(float steer, float throttle, bool handbrake, bool reverse);
    float rpm() const;
    float kmph() const;
    float mph() const;
    std::int32_t gear() const;
    bool reversing() const;
    // An angle that is not finite keeps the last one.
    void set_tilt(float degrees) {
        if (std::isfinite(degrees)) tilt_angle_ = degrees;
    }
    void enable_tilt_controller();
    void disable_tilt_controller();
    float flight_time() const { return flight_time_; }
    float ground_time() const { return ground_time_; }
    // A wheel out of range is ignored.
    void set_wheel_radius(std::int32_t wheel, float radius);

    // The tilt constraint joins the physics world while the vehicle is in
    // it, the controller enabled and the chassis upright; the target moves
    // to the world's up axis and the lean over one second after each join.
    void add_tilt_constraint();
    void remove_tilt_constraint();
    bool tilt_in_world() const;
    float tilt_blend() const { return tilt_blend_; }

    rigid_body::RaycastVehicle& kit_vehicle() const { return *kit_; }
    const VehicleInfo& info() const { return description_; }
    Body& chassis_body() const { return *chassis_; }
    const std::vector<Object3D*>& wheel_objects() const { return wheel_objects_; }
    const std::vector<SkidCallback>& skid_callbacks() const { return skid_callbacks_; }
    bool in_world() const { return in_world_; }

private:
    Vehicle(const VehicleInfo& description, SceneModel& model, Body& chassis);
    void place_wheels(float frame_time);
    void steer_tilt(float frame_time);
    void blend_flight_damper();
    void raise_skid_callbacks();

    VehicleInfo description_;
    Body* chassis_;
    std::vector<Object3D*> wheel_objects_;
    rigid_body::RaycastVehicle* kit_ = nullptr;
    rigid_body::AngularVelocityDamper* flight_damper_ = nullptr;
    class Stepper;
    Stepper* action_ = nullptr;
    rigid_body::Constraint* tilt_constraint_ = nullptr;
    float tilt_blend_ = 0.0f;
    float tilt_angle_ = 0.0f;
    bool tilt_enabled_ = true;
    float flight_time_ = 0.0f;
    float ground_time_ = 100000.0f;
    std::vector<SkidCallback> skid_callbacks_;
    bool in_world_ = false;
    std::int64_t creation_step_ = 0;
    std::vector<float> skid_values_;
};

// One frame of skid callbacks over the wheels' skid values (one a wheel):
// each callback smooths its input over `average_over` frames and, while the
// average is above its energy, reports `above` once and `during` every
// `repeat` + 1 frames; falling back it reports `below` with the wheel only.
// A callback naming a wheel the values do not have is skipped. `call` gets
// the callback, the function, the wheel and the average (null for below).
using SkidCall = std::function<void(const SkidCallback&, script::idstring function, std::int32_t wheel,
                                    const float* average)>;
void run_skid_callbacks(std::vector<SkidCallback>& callbacks, const std::vector<float>& values,
                        const SkidCall& call);

// Gives the scene models their vehicles: every model built from a
// definition with a vehicle description gets one (or none, reported, when
// its chassis cannot drive).
void add_scene_model_vehicle_maker(Registry& registry);

}  // namespace kvr
