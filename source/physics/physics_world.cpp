#include "physics/physics_world.h"

#include <algorithm>
#include <cstdint>

#include "physics/collision_filter.h"
#include "physics/constraints.h"
#include "physics/physic.h"
#include "physics/physics_units.h"
#include "physics/raycast.h"
#include "platform/rigid_body/kit_world.h"
#include "utility/system/high_resolution_clock.h"

namespace kvr {

namespace {

PhysicsWorld* newest = nullptr;

}  // namespace

PhysicsWorld::PhysicsWorld(const PhysicsWorldSettings& settings) : rate_(std::max(settings.rate, 1)) {
    rigid_body::WorldInfo info;
    to_havok_vector(info.gravity, settings.gravity);
    world_ = rigid_body::World::create(info);
    filter_ = new CollisionFilter;
    world_->set_collision_filter(filter_);
    Vector3 low = settings.level_minimum;
    Vector3 high = settings.level_maximum;
    // An empty box stands for nothing: the extent is around the origin.
    if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z)) low = high = Vector3();
    const Vector3 margin{extent_margin, extent_margin, extent_margin};
    minimum_ = low - margin;
    maximum_ = high + margin;
    previous_ = newest;
    newest = this;
    Raycaster::instance().set_world(this);
}

PhysicsWorld::~PhysicsWorld() {
    for (rigid_body::RigidBody* body : std::vector(world_->bodies())) {
        auto* owner = reinterpret_cast<Body*>(body->property(property_body));
        if (owner != nullptr) owner->set_world(nullptr);
    }
    for (rigid_body::Phantom* phantom : std::vector(world_->phantoms())) {
        auto* owner = reinterpret_cast<Phantom*>(phantom->property(property_phantom));
        if (owner != nullptr) owner->set_world(nullptr);
    }
    if (Raycaster::instance().world() == this) Raycaster::instance().set_world(nullptr);
    rigid_body::release(world_);
    rigid_body::release(filter_);
    if (newest == this) newest = previous_;
}

PhysicsWorld* PhysicsWorld::current() { return newest; }

void PhysicsWorld::add_body(Body* body) {
    if (body == nullptr || body->world() == this) return;
    if (body->world() != nullptr) body->world()->remove_body(body);
    world_->add_body(body->rigid_body());
    body->set_world(this);
    if (ConstraintManager* constraints = ConstraintManager::instance()) constraints->body_changed_world(*body);
}

void PhysicsWorld::remove_body(Body* body) {
    if (body == nullptr || body->world() != this) return;
    world_->remove_body(body->rigid_body());
    body->set_world(nullptr);
    if (ConstraintManager* constraints = ConstraintManager::instance()) constraints->body_changed_world(*body);
}

void PhysicsWorld::add_phantom(Phantom* phantom) {
    if (phantom == nullptr || phantom->world() == this) return;
    if (phantom->world() != nullptr) phantom->world()->remove_phantom(phantom);
    world_->add_phantom(phantom->kit_phantom());
    phantom->set_world(this);
}

void PhysicsWorld::remove_phantom(Phantom* phantom) {
    if (phantom == nullptr || phantom->world() != this) return;
    world_->remove_phantom(phantom->kit_phantom());
    phantom->set_world(nullptr);
}

void PhysicsWorld::set_gravity(const Vector3& gravity) {
    rigid_body::Vector4 kit;
    to_havok_vector(kit, gravity);
    world_->set_gravity(kit);
}

std::int32_t PhysicsWorld::step(float frame_time) { return step(frame_time, accumulator_, rate_, {}); }

std::int32_t PhysicsWorld::step(float frame_time, float& carried, std::int32_t rate,
                                const std::function<void(float)>& after_step) {
    const HighResolutionClock& clock = work_clock();
    const std::int64_t start = clock.now();
    frame_time_ = frame_time;
    const float step = 1.0f / static_cast<float>(std::max(rate, 1));
    carried += frame_time;
    const float budget = std::max(0.2f * frame_time, 0.006666667f);
    physics_time_ = 0.0f;
    std::int32_t steps = 0;
    while (carried > step) {
        ++step_count_;
        world_->step(step);
        physics_time_ += step;
        carried -= step;
        if (after_step) after_step(step);
        // A slow frame must not make the next one slower: what is left
        // at either limit is dropped.
        if (++steps == maximum_steps || clock.seconds_between(clock.now(), start) > budget) {
            carried = 0.0f;
            break;
        }
    }
    return steps;
}

bool PhysicsWorld::in_bounds(const Vector3& p) const {
    return p.x >= minimum_.x && p.x <= maximum_.x && p.y >= minimum_.y && p.y <= maximum_.y &&
           p.z >= minimum_.z && p.z <= maximum_.z;
}

}  // namespace kvr
