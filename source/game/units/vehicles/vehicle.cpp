#include "game/units/vehicles/vehicle.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "animation/update_order.h"
#include "game/units/unit.h"
#include "physics/havok_dummy_animatable.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "physics/raycast.h"
#include "platform/rigid_body/kit_constraints.h"
#include "platform/rigid_body/kit_vehicle.h"
#include "platform/rigid_body/kit_world.h"
#include "render/line_object_3d.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_handlers.h"
#include "scene/object_3d.h"
#include "script/checked.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "script/registry.h"
#include "xml/data_mistakes.h"

namespace kvr {

namespace {

constexpr float physics_scale = 0.01f;
constexpr float degrees = 0.017453292f;

rigid_body::Vector4 kit_vector(const Vector3& v, float scale, float w) {
    return {v.x * scale, v.y * scale, v.z * scale, w};
}

// The kit's setups from the description, as the vehicle's mapping says.
rigid_body::VehicleSetup kit_setup(const VehicleInfo& d) {
    rigid_body::VehicleSetup s;
    s.chassis_mass = d.chassis.mass;
    for (const WheelDescription& w : d.wheels) {
        rigid_body::VehicleWheelSetup k;
        k.axle = w.axle;
        k.radius = w.radius * physics_scale;
        k.width = w.width * physics_scale;
        k.mass = w.mass;
        k.friction = w.friction;
        k.viscosity_friction = w.viscosity_friction;
        k.max_friction = w.max_friction;
        k.force_feedback_multiplier = w.force_feedback_multiplier;
        k.hardpoint = kit_vector(w.hardpoint, physics_scale, 0.0f);
        k.direction = kit_vector(w.suspension_direction, 1.0f, 1.0f);
        k.suspension_length = w.suspension_length * physics_scale;
        k.suspension_strength = w.suspension_strength;
        k.damping_compression = w.damping_compression;
        k.damping_relaxation = w.damping_relaxation;
        k.does_steer = w.is_steering;
        k.torque_ratio = w.transmission_ratio;
        k.max_braking_torque = w.braking_torque;
        k.min_pedal_input_to_block = w.pedal_input_to_block;
        k.handbrake = w.handbrake;
        s.wheels.push_back(k);
    }
    s.driver_input = {d.input.slope_change_point, d.input.initial_slope, d.input.dead_zone, d.input.auto_reverse};
    s.engine = {d.engine.min_rpm,
                d.engine.opt_rpm,
                d.engine.max_rpm,
                d.engine.torque,
                d.engine.torque_at_min_rpm,
                d.engine.torque_at_max_rpm,
                d.engine.resistance_at_min_rpm,
                d.engine.resistance_at_opt_rpm,
                d.engine.resistance_at_max_rpm,
                d.engine.clutch_slip_rpm};
    s.transmission.downshift_rpm = d.transmission.downshift_rpm;
    s.transmission.upshift_rpm = d.transmission.upshift_rpm;
    s.transmission.clutch_delay_time = d.transmission.clutch_delay_time;
    s.transmission.reverse_gear_ratio = d.transmission.reverse_gear_ratio;
    s.transmission.gears_ratio = d.transmission.gear_ratios;
    s.transmission.primary_transmission_ratio = d.primary_transmission_ratio();
    s.min_time_to_block = d.brake.time_to_block;
    s.aerodynamics = {d.aerodynamics.air_density, d.aerodynamics.frontal_area, d.aerodynamics.drag_coefficient,
                      d.aerodynamics.lift_coefficient, kit_vector(d.aerodynamics.extra_gravity, physics_scale, 0.0f)};
    s.friction_equalizer = d.base.friction_equalizer;
    s.torque_roll_factor = d.base.torque_roll_factor;
    s.torque_pitch_factor = d.base.torque_pitch_factor;
    s.torque_yaw_factor = d.base.torque_yaw_factor;
    s.extra_torque_factor = d.base.extra_torque_factor;
    s.max_velocity_for_positional_friction = d.base.max_velocity_for_positional_friction * physics_scale;
    s.chassis_unit_inertia_yaw = d.chassis.inertia_yaw;
    s.chassis_unit_inertia_roll = d.chassis.inertia_roll;
    s.chassis_unit_inertia_pitch = d.chassis.inertia_pitch;
    return s;
}

// Turns the wheels that do not steer against the ones that do, so that the
// vehicle turns about its middle.
class TankSteering final : public rigid_body::Steering {
public:
    using Steering::Steering;
    void update(float steering_output, float forward_speed) override {
        const float main = main_angle_for(steering_output, forward_speed);
        set_main_angle(main);
        for (std::size_t i = 0; i < wheel_count(); ++i) set_wheel_angle(i, does_steer(i) ? main : -main);
    }
};

rigid_body::World* kit_world() {
    PhysicsWorld* world = PhysicsWorld::current();
    return world != nullptr ? world->kit_world() : nullptr;
}

std::int64_t physics_steps() {
    PhysicsWorld* world = PhysicsWorld::current();
    return world != nullptr ? world->step_count() : 0;
}

Vector3 engine_vector(const rigid_body::Vector4& v, float scale) { return {v.x * scale, v.y * scale, v.z * scale}; }

// The rows of a kit quaternion's rotation (row i: the image of axis i).
void rotation_rows(const rigid_body::Quaternion& q, Vector3 (&rows)[3]) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    rows[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)};
    rows[1] = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)};
    rows[2] = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
}

}  // namespace

// Steps the kit vehicle inside the physics world's steps.
class Vehicle::Stepper final : public rigid_body::Action {
public:
    explicit Stepper(rigid_body::RaycastVehicle* vehicle) : vehicle_(vehicle) {}
    ~Stepper() override { rigid_body::release(vehicle_); }
    void apply(float dt) override { vehicle_->step(dt); }

private:
    rigid_body::RaycastVehicle* vehicle_;
};

namespace {

// A chassis body or wheel object that names nothing of the model: no
// vehicle, or a wheel not shown. Said once a description, where written.
void say_unknown_names(const VehicleInfo& description, const SceneModel& model) {
    if (description.names_checked) return;
    description.names_checked = true;
    const script::idstring body = description.chassis.body;
    if (!body.empty() && model.body(body) == nullptr) {
        std::vector<std::string_view> known;
        for (const auto& made : model.bodies()) known.push_back(made->name().text());
        warn_data_place("Vehicle", description.chassis.body_place,
                        "names no body of the model; there is no vehicle", known);
    }
    std::vector<std::string_view> objects;
    for (const WheelDescription& wheel : description.wheels) {
        if (wheel.object.empty() || model.object_by_name(wheel.object) != nullptr) continue;
        if (objects.empty()) {
            for (const Object3D* object : model.objects()) objects.push_back(object->name().text());
        }
        warn_data_place("Vehicle", wheel.object_place, "names no object of the model; the wheel is not shown",
                        objects);
    }
}

}  // namespace

std::unique_ptr<Vehicle> Vehicle::create(const VehicleInfo& description, SceneModel& model) {
    say_unknown_names(description, model);
    Body* chassis = description.chassis.body.empty() ? nullptr : model.body(description.chassis.body);
    if (chassis == nullptr || description.wheels.empty()) return nullptr;
    std::unique_ptr<Vehicle> vehicle(new Vehicle(description, model, *chassis));
    if (vehicle->kit_ == nullptr) return nullptr;
    return vehicle;
}

Vehicle::Vehicle(const VehicleInfo& description, SceneModel& model, Body& chassis)
    : description_(description), chassis_(&chassis) {
    set_name(script::interned<"Vehicle">());
    for (const WheelDescription& wheel : description_.wheels)
        wheel_objects_.push_back(wheel.object.empty() ? nullptr : model.object_by_name(wheel.object));
    rigid_body::RigidBody* body = chassis.rigid_body();
    if (body == nullptr) return;

    // A lower centre of mass keeps a vehicle on its wheels.
    body->move_center_of_mass(kit_vector(description_.chassis.center_of_mass_offset, physics_scale, 0.0f));
    const rigid_body::VehicleSetup setup = kit_setup(description_);
    std::vector<bool> steers;
    for (const WheelDescription& wheel : description_.wheels) steers.push_back(wheel.is_steering);
    const float max_angle = description_.steering.max_angle * degrees;
    const float max_speed = description_.steering.max_speed * physics_scale;
    rigid_body::Steering* steering = description_.steering.type == script::interned<"tank">()
                                         ? new TankSteering(max_angle, max_speed, steers)
                                         : new rigid_body::Steering(max_angle, max_speed, steers);
    std::vector<rigid_body::AngularVelocityDamper*> dampers;
    const AngularVelocityDamping& ground = description_.angular_velocity_damper;
    if (ground.enabled)
        dampers.push_back(new rigid_body::AngularVelocityDamper(ground.spin_damping, ground.collision_spin_damping,
                                                                ground.collision_threshold));
    const auto& flight = description_.flight_angular_velocity_damper;
    if (flight.enabled) {
        flight_damper_ = new rigid_body::AngularVelocityDamper(0.0f, 0.0f, flight.collision_threshold);
        dampers.push_back(flight_damper_);
    }
    kit_ = rigid_body::RaycastVehicle::create(setup, body, steering, dampers);
    steering->remove_reference();
    // The kit holds the dampers; the flight damper stays reachable here.
    for (rigid_body::AngularVelocityDamper* damper : dampers) damper->remove_reference();
    if (kit_ == nullptr) {
        flight_damper_ = nullptr;
        return;
    }

    for (const SkidCallback& callback : description_.skid_callbacks) {
        if (callback.wheel != SkidCallback::each_wheel) {
            skid_callbacks_.push_back(callback);
            continue;
        }
        for (std::size_t i = 0; i < description_.wheels.size(); ++i) {
            skid_callbacks_.push_back(callback);
            skid_callbacks_.back().wheel = static_cast<std::int32_t>(i);
        }
    }
    // The action holds the kit vehicle; the vehicle keeps a plain pointer.
    action_ = new Stepper(kit_);
    if (description_.tilt_controller) {
        if (rigid_body::World* world = kit_world())
            tilt_constraint_ = rigid_body::Constraint::angular_limit(world->fixed_body(), body, -0.01f, 0.01f);
    }
    creation_step_ = physics_steps();
}

Vehicle::~Vehicle() {
    // The action would go on stepping a chassis that is about to go.
    remove_tilt_constraint();
    rigid_body::release(tilt_constraint_);
    if (action_ != nullptr) {
        if (in_world_ && kit_world() != nullptr) kit_world()->remove_action(action_);
        action_->remove_reference();
    }
}

void Vehicle::add_to_world() {
    rigid_body::World* world = kit_world();
    if (action_ == nullptr || world == nullptr) return;
    world->add_action(action_);
    in_world_ = true;
    add_tilt_constraint();
}

void Vehicle::set_active(bool on) {
    if (on == in_world_) return;
    if (on) {
        add_to_world();
        return;
    }
    if (rigid_body::World* world = kit_world()) world->remove_action(action_);
    in_world_ = false;
    remove_tilt_constraint();
}

// The world takes a constraint out itself when its chassis leaves: the
// constraint's own world is the truth.
bool Vehicle::tilt_in_world() const { return tilt_constraint_ != nullptr && tilt_constraint_->world() != nullptr; }

void Vehicle::add_tilt_constraint() {
    rigid_body::World* world = kit_world();
    if (tilt_constraint_ == nullptr || !tilt_enabled_ || !in_world_ || tilt_in_world() || world == nullptr) return;
    if (chassis_->rigid_body()->world() != world) return;
    world->add_constraint(tilt_constraint_);
    tilt_blend_ = 0.0f;
}

void Vehicle::remove_tilt_constraint() {
    if (!tilt_in_world()) return;
    tilt_constraint_->world()->remove_constraint(tilt_constraint_);
}

void Vehicle::add_dependencies(std::vector<Animatable*>& update_order) const {
    update_order.insert(update_order.begin(), &HavokDummyAnimatable::instance());
    if (Object3D* owner = chassis_->owner()) update_order.insert(update_order.begin(), owner);
}

void Vehicle::add_extra_dependencies(std::vector<Animatable*>& update_order) const {
    for (Object3D* wheel : wheel_objects_) update_order.push_back(wheel);
}

void Vehicle::drive(float steer, float throttle, bool handbrake, bool reverse) {
    if (kit_ == nullptr) return;
    rigid_body::DriverInput& input = kit_->driver_input();
    // A number that is not finite (0 / 0 in a script) keeps the last one:
    // the kit would carry it into the chassis and all it touches.
    if (std::isfinite(throttle)) {
        // Steering alone never wakes a sleeping chassis.
        if (std::fabs(throttle) > 0.01f) kit_->chassis().activate();
        input.accelerator_brake = -throttle;
    }
    if (std::isfinite(steer)) input.steering = steer;
    input.handbrake = handbrake;
    input.reverse = reverse;
}

float Vehicle::rpm() const { return kit_ != nullptr ? kit_->rpm() : 0.0f; }

float Vehicle::kmph() const {
    if (kit_ == nullptr) return 0.0f;
    const rigid_body::Vector4 v = kit_->chassis().linear_velocity();
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * 3.6f;
}

float Vehicle::mph() const { return kmph() / 3.6f * 2.2369974f; }

std::int32_t Vehicle::gear() const { return kit_ != nullptr ? kit_->current_gear() : 0; }

bool Vehicle::reversing() const { return kit_ != nullptr && kit_->is_reversing(); }

void Vehicle::enable_tilt_controller() {
    tilt_enabled_ = true;
    add_tilt_constraint();
}

void Vehicle::disable_tilt_controller() {
    tilt_enabled_ = false;
    remove_tilt_constraint();
}

void Vehicle::set_wheel_radius(std::int32_t wheel, float radius) {
    if (kit_ == nullptr || wheel < 0 || static_cast<std::size_t>(wheel) >= kit_->wheel_count()) return;
    if (!std::isfinite(radius)) return;  // as drive's numbers
    kit_->set_wheel_radius(static_cast<std::size_t>(wheel), radius * physics_scale);
}

void Vehicle::apply_animation() {
    if (kit_ == nullptr || creation_step_ >= physics_steps()) return;
    const float frame_time = TimerManager::instance().game.delta_time();
    place_wheels(frame_time);
    if (tilt_constraint_ != nullptr) steer_tilt(frame_time);
    if (description_.flight_angular_velocity_damper.enabled) blend_flight_damper();
    if (!skid_callbacks_.empty()) raise_skid_callbacks();
}

void Vehicle::place_wheels(float frame_time) {
    bool contact = false;
    Object3D* chassis_object = chassis_->owner();
    // "show_vehicles" of the debug settings draws every wheel, shown or not.
    LineObject3D* lines =
        raycast_detail::debug_switch(script::interned<"show_vehicles">()) ? debug_lines[0] : nullptr;
    for (std::size_t i = 0; i < wheel_objects_.size(); ++i) {
        Object3D* wheel = wheel_objects_[i];
        if ((wheel == nullptr && lines == nullptr) || chassis_object == nullptr) continue;
        const Matrix4& chassis_world = chassis_object->world_transform();
        const Vector3 hardpoint = description_.wheels[i].hardpoint;
        const Vector3 direction = description_.wheels[i].suspension_direction;
        const Vector3 at = engine_vector(kit_->wheel_position(i), 1.0f / physics_scale);
        const Vector3 hardpoint_world = Vector3::transform(hardpoint, chassis_world);
        // The centre always lies on the suspension line.
        const float travel = Vector3::dot(at - hardpoint_world, direction);
        Vector3 centre = Vector3::transform(hardpoint + direction * travel, chassis_world);
        Vector3 r[3];
        rotation_rows(kit_->wheel_rotation(i), r);
        const bool right = hardpoint.x > 0.0f;
        const Vector3 rows[3] = {right ? r[2] : r[1], right ? r[0] : r[0] * -1.0f, right ? r[1] : r[2]};
        if (lines != nullptr) {
            const float radius = kit_->wheel_radius(i) / physics_scale;
            const Vector3 half = rows[1] * (kit_->wheel_width(i) / physics_scale * 0.5f);
            lines->add_cylinder(centre - half, centre + half, radius, 0xFFFF0000u, 20, 4, 10);
        }
        if (wheel == nullptr) continue;
        // Small vertical jumps are damped, a metre or more passes at once.
        const Vector3 old = wheel->local_position();
        const float k = std::clamp(std::fabs(old.z - centre.z) * 0.01f, 0.1f, 1.0f);
        centre.z = (1.0f - k) * old.z + k * centre.z;
        if (Vector3::is_finite(rows[0]) && Vector3::is_finite(rows[1]) && Vector3::is_finite(rows[2]) &&
            Vector3::is_finite(centre)) {
            Matrix4 m = wheel->local_transform();
            const Vector3 placed[4] = {rows[0], rows[1], rows[2], centre};
            for (int row = 0; row < 4; ++row) {
                m.m[row][0] = placed[row].x;
                m.m[row][1] = placed[row].y;
                m.m[row][2] = placed[row].z;
                m.m[row][3] = row == 3 ? 1.0f : 0.0f;
            }
            wheel->set_local_transform(m);
        }
        if (kit_->wheel_in_contact(i)) contact = true;
    }
    if (!contact) {
        flight_time_ += frame_time;
        ground_time_ = 0.0f;
    } else {
        flight_time_ = 0.0f;
        ground_time_ += frame_time;
    }
}

void Vehicle::steer_tilt(float frame_time) {
    const rigid_body::Rotation own = kit_->chassis().transform().rotation;
    const Vector3 x = engine_vector(own.column[0], 1.0f);
    const Vector3 y = engine_vector(own.column[1], 1.0f);
    const Vector3 z = engine_vector(own.column[2], 1.0f);
    Vector3 target[3] = {x, y, z};
    if (z.z < 0.1f) {
        // Tipped over: let go until it stands again.
        remove_tilt_constraint();
    } else {
        if (ground_time_ > 0.5f) add_tilt_constraint();
        if (tilt_in_world()) tilt_blend_ += frame_time;
        const Vector3 f = Vector3(y.x, y.y, 0.0f).normalized();
        const Vector3 world_up(0.0f, 0.0f, 1.0f);
        const float lean = tilt_angle_ * degrees;
        Vector3 u = world_up;
        float angle = lean;
        if (tilt_blend_ < 1.0f) {
            u = z * (1.0f - tilt_blend_) + world_up * tilt_blend_;
            angle = lean * tilt_blend_;
        }
        u = (u - f * Vector3::dot(u, f)).normalized();
        // About f, which u is square to.
        const Vector3 leaned = u * std::cos(angle) + Vector3::cross(f, u) * std::sin(angle);
        target[0] = Vector3::cross(f, leaned);
        target[1] = f;
        target[2] = leaned;
    }
    rigid_body::Rotation frame;
    for (int c = 0; c < 3; ++c) frame.column[c] = {target[c].x, target[c].y, target[c].z, 0.0f};
    tilt_constraint_->set_target_frame(frame);
}

void Vehicle::blend_flight_damper() {
    if (flight_damper_ == nullptr) return;
    const auto& flight = description_.flight_angular_velocity_damper;
    // A blend time of 0 or less switches at once.
    const float c = flight.blend_time > 0.0f ? std::min(1.0f, flight_time_ / flight.blend_time)
                                             : (flight_time_ > 0.0f ? 1.0f : 0.0f);
    flight_damper_->normal_spin_damping = flight.spin_damping * c;
    flight_damper_->collision_spin_damping = flight.collision_spin_damping * c;
}

void Vehicle::raise_skid_callbacks() {
    skid_values_.assign(wheel_objects_.size(), 0.0f);
    for (std::size_t i = 0; i < skid_values_.size(); ++i) skid_values_[i] = kit_->skid_energy(i);
    auto* owner = const_cast<Unit*>(static_cast<const Unit*>(chassis_->unit()));
    if (owner == nullptr) return;
    // The scripts are called once the walk is done, from copies: each may
    // delete the unit, and this vehicle with it.
    struct Report {
        script::idstring class_name;
        script::idstring function;
        script::ArgumentList arguments;
    };
    std::vector<Report> reports;
    run_skid_callbacks(skid_callbacks_, skid_values_,
                       [&reports](const SkidCallback& callback, script::idstring function, std::int32_t wheel,
                                  const float* average) {
                           if (callback.class_name.empty()) return;
                           script::ArgumentList arguments;
                           arguments.push_back(script::ScriptValue::from_int(wheel));
                           if (average != nullptr) arguments.push_back(script::ScriptValue::from_number(*average));
                           reports.push_back({callback.class_name, function, std::move(arguments)});
                       });
    const script::Checked<Unit> held(owner);
    for (Report& report : reports) {
        Unit* const unit = held.get();
        if (unit == nullptr) return;
        unit->invoke_callback(report.class_name, script::ScriptValue(), report.function, report.arguments);
    }
}

void run_skid_callbacks(std::vector<SkidCallback>& callbacks, const std::vector<float>& values,
                        const SkidCall& call) {
    float best = 0.0f;
    std::int32_t best_wheel = -1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Ties keep the earlier wheel; a wheel needs a value above 0.
        if (values[i] > best) {
            best = values[i];
            best_wheel = static_cast<std::int32_t>(i);
        }
    }
    const auto wheels = static_cast<std::int32_t>(values.size());
    // A function the description leaves out calls nothing.
    const auto report_to = [&call](const SkidCallback& callback, script::idstring function, std::int32_t wheel,
                                   const float* average) {
        if (!function.empty()) call(callback, function, wheel, average);
    };
    for (SkidCallback& callback : callbacks) {
        if (callback.wheel >= wheels || callback.wheel < SkidCallback::all_wheels) continue;
        const float input = callback.wheel == SkidCallback::all_wheels ? best : values[callback.wheel];
        // An average over fewer than one frame is the input itself.
        const float over = static_cast<float>(std::max(1, callback.average_over));
        callback.average = (1.0f - 1.0f / over) * callback.average + input / over;
        if (callback.average > callback.energy) {
            std::int32_t report = callback.wheel == SkidCallback::all_wheels ? best_wheel : callback.wheel;
            if (report < 0) report = callback.last_wheel;
            if (!callback.active) {
                report_to(callback, callback.above, report, &callback.average);
                callback.active = true;
                callback.repeat_counter = 1000000;
            }
            callback.repeat_counter += 1;
            if (callback.repeat_counter > callback.repeat) {
                report_to(callback, callback.during, report, &callback.average);
                callback.repeat_counter = 0;
            }
        } else if (callback.active) {
            report_to(callback, callback.below, callback.wheel >= 0 ? callback.wheel : callback.last_wheel, nullptr);
            callback.active = false;
        }
        if (best_wheel >= 0) callback.last_wheel = best_wheel;
    }
}

void add_scene_model_vehicle_maker(Registry& registry) {
    registry.add_class<Vehicle>();
    registry.handlers<SceneModelHandlers>().make_vehicle =
        [](const SceneModelDefinition& definition, SceneModel& model) -> std::unique_ptr<VehicleInterface> {
        const VehicleInfo* description = vehicle_info_of(definition);
        if (description == nullptr) return nullptr;
        return Vehicle::create(*description, model);
    };
}

}  // namespace kvr
