#include "platform/rigid_body/kit_vehicle.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <algorithm>
#include <cmath>

#include "platform/rigid_body/bullet_convert.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr::rigid_body {

namespace {

constexpr float radians_to_rpm = 60.0f * 0.15915494f;

// Which column of the principal frame lies closest to a chassis axis.
int nearest_column(const btMatrix3x3& principal, int axis) {
    int best = 0;
    for (int c = 1; c < 3; ++c) {
        if (std::fabs(principal[axis][c]) > std::fabs(principal[axis][best])) best = c;
    }
    return best;
}

// A pad's travel through the dead zone and the two slopes: gentle up to
// the change point, steeper after it so that full travel gives 1.
float shaped(float value, const DriverInputSetup& setup) {
    const float travel = std::fabs(value);
    if (!(travel > setup.dead_zone)) return 0.0f;
    const float x = std::min(1.0f, (travel - setup.dead_zone) / std::max(1e-6f, 1.0f - setup.dead_zone));
    const float knee = std::clamp(setup.slope_change_point_x, 0.0f, 1.0f);
    const float at_knee = knee * setup.initial_slope;
    const float out = x <= knee || knee >= 1.0f ? x * setup.initial_slope
                                                 : at_knee + (x - knee) * (1.0f - at_knee) / (1.0f - knee);
    return std::copysign(std::clamp(out, 0.0f, 1.0f), value);
}

// Piecewise linear through the values at the minimum, optimum and maximum.
float through_three(float rpm, const EngineSetup& e, float at_min, float at_opt, float at_max) {
    if (rpm <= e.min_rpm) return at_min;
    if (rpm <= e.opt_rpm) return at_min + (at_opt - at_min) * (rpm - e.min_rpm) / std::max(1.0f, e.opt_rpm - e.min_rpm);
    if (rpm <= e.max_rpm) return at_opt + (at_max - at_opt) * (rpm - e.opt_rpm) / std::max(1.0f, e.max_rpm - e.opt_rpm);
    return at_max;
}

}  // namespace

// The wheels' rays meet every rigid body that answers contacts, except the
// chassis they hang from.
struct VehicleChassisRays final : btVehicleRaycaster {
    btDiscreteDynamicsWorld* world = nullptr;
    const btCollisionObject* chassis = nullptr;

    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
        struct Closest final : btCollisionWorld::ClosestRayResultCallback {
            Closest(const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b) {}
            const btCollisionObject* chassis = nullptr;
            bool needsCollision(btBroadphaseProxy* proxy) const override {
                const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                if (object == chassis || !object->hasContactResponse()) return false;
                return ClosestRayResultCallback::needsCollision(proxy);
            }
        } closest(from, to);
        closest.chassis = chassis;
        if (world == nullptr) return nullptr;
        world->rayTest(from, to, closest);
        if (!closest.hasHit()) return nullptr;
        const btRigidBody* body = btRigidBody::upcast(closest.m_collisionObject);
        if (body == nullptr) return nullptr;
        result.m_hitPointInWorld = closest.m_hitPointWorld;
        result.m_hitNormalInWorld = closest.m_hitNormalWorld.normalized();
        result.m_distFraction = closest.m_closestHitFraction;
        return const_cast<btRigidBody*>(body);
    }
};

struct RaycastVehicle::Native {
    VehicleChassisRays rays;
    btRaycastVehicle::btVehicleTuning tuning;
    btRaycastVehicle* vehicle = nullptr;
    int right = 0;
    int up = 2;

    static void* operator new(std::size_t bytes) { return btAlignedAlloc(bytes, 16); }
    static void operator delete(void* block) { btAlignedFree(block); }
};

void AngularVelocityDamper::apply(RigidBody& chassis, float dt) const {
    btRigidBody* body = chassis.native();
    const btVector3 spin = body->getAngularVelocity();
    const float damping = spin.length() > collision_threshold ? collision_spin_damping : normal_spin_damping;
    if (damping <= 0.0f) return;
    body->setAngularVelocity(spin * std::max(0.0f, 1.0f - damping * dt));
}

Steering::Steering(float max_steering_angle, float max_speed_full_steering_angle, std::vector<bool> does_steer)
    : max_angle_(max_steering_angle),
      max_speed_(max_speed_full_steering_angle),
      does_steer_(std::move(does_steer)),
      wheel_angles_(does_steer_.size(), 0.0f) {}

float Steering::main_angle_for(float steering_output, float forward_speed) const {
    const float full = steering_output * max_angle_;
    // Standing or reversing steers fully; a limit of 0 or below (a file may
    // give one) narrows to nothing rather than to 0 / 0 or past the full angle.
    if (!(forward_speed > 0.0f) || forward_speed < max_speed_) return full;
    const float narrowing = std::max(max_speed_, 0.0f) / forward_speed;
    return full * narrowing * narrowing;
}

void Steering::update(float steering_output, float forward_speed) {
    main_angle_ = main_angle_for(steering_output, forward_speed);
    for (std::size_t i = 0; i < wheel_angles_.size(); ++i) wheel_angles_[i] = does_steer_[i] ? main_angle_ : 0.0f;
}

RaycastVehicle* RaycastVehicle::create(const VehicleSetup& setup, RigidBody* chassis, Steering* steering,
                                       const std::vector<AngularVelocityDamper*>& dampers) {
    const char* refusal = nullptr;
    if (chassis == nullptr || chassis->motion_type() != MotionType::dynamic) refusal = "Vehicle needs a dynamic chassis";
    else if (setup.wheels.empty()) refusal = "Vehicle without wheels";
    else if (steering == nullptr || steering->wheel_count() != setup.wheels.size())
        refusal = "Vehicle steering does not match its wheels";
    else if (setup.transmission.gears_ratio.empty()) refusal = "Vehicle without gears";
    if (refusal != nullptr) {
        report_error(0x5a3e0010, refusal, __FILE__, __LINE__);
        return nullptr;
    }

    auto* vehicle = new RaycastVehicle;
    vehicle->setup_ = setup;
    vehicle->wheels_ = setup.wheels;
    vehicle->chassis_ = chassis;
    chassis->add_reference();
    vehicle->steering_ = steering;
    steering->add_reference();
    for (AngularVelocityDamper* damper : dampers) {
        if (damper == nullptr) continue;
        damper->add_reference();
        vehicle->dampers_.push_back(damper);
    }
    vehicle->blocking_time_.assign(setup.wheels.size(), 0.0f);
    vehicle->skid_.assign(setup.wheels.size(), 0.0f);

    Native* native = vehicle->native_ = new Native;
    native->rays.chassis = chassis->native();
    native->vehicle = new btRaycastVehicle(native->tuning, chassis->native(), &native->rays);
    // Bullet's chassis frame is the body's principal frame: the wheels'
    // geometry goes into it, and its axes nearest the chassis's right, up
    // and forward ones name the vehicle's coordinate system.
    const btTransform principal = to_bullet(chassis->principal_frame());
    const btTransform into_principal = principal.inverse();
    const btMatrix3x3& axes = principal.getBasis();
    native->right = nearest_column(axes, 0);
    native->up = nearest_column(axes, 2);
    const int forward = 3 - native->right - native->up;
    native->vehicle->setCoordinateSystem(native->right, native->up, forward);
    // The chassis weighs what the setup says and turns as a body of its
    // unit inertias times that mass would, whatever its shape: a flat box
    // on long axles stays steady.
    if (setup.chassis_mass > 0.0f) chassis->set_mass(setup.chassis_mass);
    float moments[3];
    moments[native->right] = setup.chassis_unit_inertia_pitch * chassis->mass();
    moments[forward] = setup.chassis_unit_inertia_roll * chassis->mass();
    moments[native->up] = setup.chassis_unit_inertia_yaw * chassis->mass();
    chassis->set_principal_inertia(moments[0], moments[1], moments[2]);
    for (const VehicleWheelSetup& wheel : setup.wheels) {
        const btVector3 hardpoint = into_principal * to_bullet(wheel.hardpoint);
        const btVector3 direction = into_principal.getBasis() * to_bullet(wheel.direction).normalized();
        // Along +x, a positive engine force drives along the chassis's +y.
        const btVector3 axle = into_principal.getBasis() * btVector3(1.0f, 0.0f, 0.0f);
        btWheelInfo& info = native->vehicle->addWheel(hardpoint, direction, axle, wheel.suspension_length,
                                                      wheel.radius, native->tuning, wheel.does_steer);
        info.m_suspensionStiffness = wheel.suspension_strength;
        info.m_wheelsDampingCompression = wheel.damping_compression;
        info.m_wheelsDampingRelaxation = wheel.damping_relaxation;
        info.m_frictionSlip = wheel.friction;
        info.m_rollInfluence = setup.torque_roll_factor;
        info.m_maxSuspensionTravelCm = wheel.suspension_length * 100.0f;
        // The spring's own strength is the limit, not Bullet's fixed one.
        info.m_maxSuspensionForce = std::max(setup.chassis_mass, chassis->mass()) * 1000.0f;
        // Bullet leaves what its first ray and friction pass write
        // unset; the brakes read the load before that.
        info.m_wheelsSuspensionForce = 0.0f;
        info.m_skidInfo = 1.0f;
        info.m_clippedInvContactDotSuspension = 1.0f;
        info.m_suspensionRelativeVelocity = 0.0f;
        info.m_raycastInfo.m_isInContact = false;
        info.m_raycastInfo.m_groundObject = nullptr;
        info.m_raycastInfo.m_suspensionLength = wheel.suspension_length;
        info.m_raycastInfo.m_contactPointWS.setZero();
        info.m_raycastInfo.m_contactNormalWS.setValue(0.0f, 0.0f, 1.0f);
    }
    native->vehicle->resetSuspension();
    for (int i = 0; i < native->vehicle->getNumWheels(); ++i) native->vehicle->updateWheelTransform(i, false);
    return vehicle;
}

RaycastVehicle::~RaycastVehicle() {
    if (native_ != nullptr) delete native_->vehicle;
    delete native_;
    for (AngularVelocityDamper* damper : dampers_) damper->remove_reference();
    release(steering_);
    release(chassis_);
}

float RaycastVehicle::forward_speed() const {
    const Transform placed = chassis_->transform();
    return to_bullet(chassis_->linear_velocity()).dot(to_bullet(placed.rotation.column[1]));
}

void RaycastVehicle::step(float dt) {
    World* world = chassis_->world();
    if (!(dt > 0.0f) || world == nullptr) return;
    // A sleeping chassis stays as it is until something wakes it.
    if (!chassis_->is_active()) {
        std::fill(skid_.begin(), skid_.end(), 0.0f);
        return;
    }
    native_->rays.world = world->native();
    btRaycastVehicle& vehicle = *native_->vehicle;
    const float speed = forward_speed();
    read_driver_input(speed, dt);
    steering_->update(shaped(input_.steering, setup_.driver_input), speed);
    // Bullet turns a wheel to the left for a positive value.
    for (std::size_t i = 0; i < wheels_.size(); ++i)
        vehicle.setSteeringValue(-steering_->wheel_steering_angle(i), static_cast<int>(i));
    run_transmission_and_engine(speed, dt);
    run_brakes(dt);
    run_aerodynamics(dt);
    btRigidBody& body = *chassis_->native();
    const btVector3 spin_before = body.getAngularVelocity();
    vehicle.updateVehicle(dt);
    soften_pitch(spin_before, dt);

    for (std::size_t i = 0; i < wheels_.size(); ++i) {
        const btWheelInfo& info = vehicle.getWheelInfo(static_cast<int>(i));
        if (!info.m_raycastInfo.m_isInContact) {
            skid_[i] = 0.0f;
            continue;
        }
        // The share of the grip that slides, times the grip, times how fast
        // the contact moves over the ground.
        const btVector3 at = info.m_raycastInfo.m_contactPointWS;
        const float sliding = 1.0f - std::clamp(static_cast<float>(info.m_skidInfo), 0.0f, 1.0f);
        const float grip = info.m_wheelsSuspensionForce * info.m_frictionSlip;
        skid_[i] = sliding * grip * body.getVelocityInLocalPoint(at - body.getCenterOfMassPosition()).length();
    }
    for (const AngularVelocityDamper* damper : dampers_) damper->apply(*chassis_, dt);
}

void RaycastVehicle::soften_pitch(const btVector3& spin_before, float dt) {
    // The wheels' grip pitches the chassis only by the pitch factor (a car
    // braking hard dips, it does not somersault); the springs keep their
    // whole torque.
    btRigidBody& body = *chassis_->native();
    btVector3 from_springs(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < native_->vehicle->getNumWheels(); ++i) {
        const btWheelInfo& info = native_->vehicle->getWheelInfo(i);
        if (!info.m_raycastInfo.m_isInContact) continue;
        const btScalar force = std::min(info.m_wheelsSuspensionForce, info.m_maxSuspensionForce);
        const btVector3 arm = info.m_raycastInfo.m_contactPointWS - body.getCenterOfMassPosition();
        from_springs += arm.cross(info.m_raycastInfo.m_contactNormalWS * (force * dt));
    }
    const btVector3 change = body.getAngularVelocity() - spin_before - body.getInvInertiaTensorWorld() * from_springs;
    const btVector3 right = to_bullet(chassis_->transform().rotation.column[0]);
    const float kept = std::clamp(setup_.torque_pitch_factor, 0.0f, 1.0f);
    body.setAngularVelocity(body.getAngularVelocity() - right * (change.dot(right) * (1.0f - kept)));
}

void RaycastVehicle::read_driver_input(float speed, float /*dt*/) {
    const float pedal = shaped(input_.accelerator_brake, setup_.driver_input);
    // Walking pace, below which braking turns into reversing.
    constexpr float creeping = 1.0f;
    if (input_.reverse) {
        reversing_ = true;
    } else if (setup_.driver_input.auto_reverse) {
        if (reversing_ && pedal < 0.0f && speed > -creeping) reversing_ = false;
        else if (!reversing_ && pedal > 0.0f && speed < creeping) reversing_ = true;
    } else {
        reversing_ = false;
    }
    // The button drives back on the throttle; automatic reversing drives
    // back on the brake, and the throttle brakes.
    const bool swapped = reversing_ && !input_.reverse;
    accelerator_ = std::max(0.0f, swapped ? pedal : -pedal);
    brake_ = std::max(0.0f, swapped ? -pedal : pedal);
}

float RaycastVehicle::engine_torque(float rpm, float throttle) const {
    const EngineSetup& e = setup_.engine;
    const float factor =
        rpm > e.max_rpm ? 0.0f : through_three(rpm, e, e.torque_factor_at_min_rpm, 1.0f, e.torque_factor_at_max_rpm);
    const float resistance = through_three(rpm, e, e.resistance_factor_at_min_rpm, e.resistance_factor_at_opt_rpm,
                                           e.resistance_factor_at_max_rpm);
    return e.torque * (throttle * factor - resistance * (1.0f - throttle));
}

void RaycastVehicle::run_transmission_and_engine(float speed, float dt) {
    const TransmissionSetup& t = setup_.transmission;
    const EngineSetup& e = setup_.engine;
    const float wheel_rpm = std::fabs(speed) / std::max(1e-3f, wheels_[0].radius) * radians_to_rpm;
    const auto gears = static_cast<std::int32_t>(t.gears_ratio.size());
    if (reversing_) {
        gear_ = 0;
    } else if (clutch_delay_ <= 0.0f) {
        const float at_gear = wheel_rpm * t.gears_ratio[gear_] * t.primary_transmission_ratio;
        if (at_gear > t.upshift_rpm && gear_ + 1 < gears) {
            ++gear_;
            clutch_delay_ = t.clutch_delay_time;
        } else if (at_gear < t.downshift_rpm && gear_ > 0 &&
                   wheel_rpm * t.gears_ratio[gear_ - 1] * t.primary_transmission_ratio < t.upshift_rpm) {
            --gear_;
            clutch_delay_ = t.clutch_delay_time;
        }
    }
    const float ratio = (reversing_ ? t.reverse_gear_ratio : t.gears_ratio[gear_]) * t.primary_transmission_ratio;
    // Below the slip speed the clutch slips and the engine runs on.
    const float slipping = e.min_rpm + (e.clutch_slip_rpm - e.min_rpm) * accelerator_;
    const float turning = std::max(wheel_rpm * ratio, std::max(e.min_rpm, slipping));
    // Past its maximum the engine gives no torque, and reports its maximum.
    rpm_ = std::min(e.max_rpm, turning);

    float torque = 0.0f;
    if (clutch_delay_ > 0.0f) {
        clutch_delay_ -= dt;
    } else {
        torque = engine_torque(turning, accelerator_);
        // The engine's own resistance slows the vehicle; it never pushes.
        if (torque < 0.0f) torque *= std::min(1.0f, std::fabs(speed));
    }
    const float direction = reversing_ ? -1.0f : 1.0f;
    for (std::size_t i = 0; i < wheels_.size(); ++i) {
        const float force = torque * ratio * wheels_[i].torque_ratio / std::max(1e-3f, wheels_[i].radius);
        native_->vehicle->applyEngineForce(direction * force, static_cast<int>(i));
    }
}

void RaycastVehicle::run_brakes(float dt) {
    for (std::size_t i = 0; i < wheels_.size(); ++i) {
        const VehicleWheelSetup& wheel = wheels_[i];
        blocking_time_[i] = brake_ > wheel.min_pedal_input_to_block ? blocking_time_[i] + dt : 0.0f;
        const bool blocked =
            (input_.handbrake && wheel.handbrake) || blocking_time_[i] >= setup_.min_time_to_block;
        // Bullet takes the brake as the most impulse the rolling friction
        // may use in the step and lets it stop the wheel outright; a tyre
        // passes no more than its grip (from the last step's load), which
        // is all a blocked wheel uses.
        const btWheelInfo& info = native_->vehicle->getWheelInfo(static_cast<int>(i));
        const float grip = info.m_wheelsSuspensionForce * info.m_frictionSlip * dt;
        const float asked = wheel.max_braking_torque * brake_ / std::max(1e-3f, wheel.radius) * dt;
        const float impulse = blocked ? grip : std::min(asked, grip);
        native_->vehicle->setBrake(impulse, static_cast<int>(i));
        // Bullet drives and brakes a wheel in one rolling impulse: a braked
        // wheel is not driven.
        if (impulse > 0.0f) native_->vehicle->applyEngineForce(0.0f, static_cast<int>(i));
    }
}

void RaycastVehicle::run_aerodynamics(float dt) {
    const AerodynamicsSetup& a = setup_.aerodynamics;
    btRigidBody& body = *chassis_->native();
    const btVector3 velocity = body.getLinearVelocity();
    const float speed = velocity.length();
    const float pressure = 0.5f * a.air_density * a.frontal_area * speed * speed;
    const btVector3 up = to_bullet(chassis_->transform().rotation.column[2]);
    btVector3 force = to_bullet(a.extra_gravity) * chassis_->mass();
    if (speed > 1e-4f) force -= velocity / speed * (pressure * a.drag_coefficient);
    force += up * (pressure * a.lift_coefficient);
    body.applyCentralImpulse(force * dt);
}

// The wheel's transform on the chassis as it stands now. Bullet's update
// of it also clears the contact of the last ray, which stays ours to read.
static const btTransform& refreshed(btRaycastVehicle& vehicle, std::size_t index) {
    btWheelInfo& info = vehicle.getWheelInfo(static_cast<int>(index));
    const btWheelInfo::RaycastInfo ray = info.m_raycastInfo;
    vehicle.updateWheelTransform(static_cast<int>(index), false);
    info.m_raycastInfo = ray;
    return info.m_worldTransform;
}

Vector4 RaycastVehicle::wheel_position(std::size_t index) const {
    return from_bullet(refreshed(*native_->vehicle, index).getOrigin());
}

Quaternion RaycastVehicle::wheel_rotation(std::size_t index) const {
    const btMatrix3x3& basis = refreshed(*native_->vehicle, index).getBasis();
    // Bullet's wheel basis holds the turned axle, negated, and up axis in
    // the columns of the vehicle's coordinate system.
    const btVector3 right = -basis.getColumn(native_->right);
    const btVector3 up = basis.getColumn(native_->up);
    const btVector3 forward = up.cross(right);
    const btMatrix3x3 turned(forward.x(), up.x(), right.x(), forward.y(), up.y(), right.y(), forward.z(), up.z(),
                             right.z());
    btQuaternion rotation;
    turned.getRotation(rotation);
    return from_bullet(rotation);
}

bool RaycastVehicle::wheel_in_contact(std::size_t index) const {
    return native_->vehicle->getWheelInfo(static_cast<int>(index)).m_raycastInfo.m_isInContact;
}

float RaycastVehicle::skid_energy(std::size_t index) const { return skid_[index]; }

float RaycastVehicle::wheel_radius(std::size_t index) const {
    return native_->vehicle->getWheelInfo(static_cast<int>(index)).m_wheelsRadius;
}

void RaycastVehicle::set_wheel_radius(std::size_t index, float radius) {
    if (index >= wheels_.size()) return;
    wheels_[index].radius = radius;
    native_->vehicle->getWheelInfo(static_cast<int>(index)).m_wheelsRadius = radius;
}

}  // namespace kvr::rigid_body
