// How a body reacts to contacts, water and waking: effects, and the unit's
// scripts (which the units queue for later in the frame), shaped by the
// reaction settings of its template and what scripts changed of them.
#include <algorithm>

#include "physics/collectors.h"
#include "physics/collision_filter.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/physics_units.h"

namespace kvr {

namespace {

std::int32_t find_effect(script::idstring name) {
    const PhysicsHandlers& handlers = physics_handlers();
    return handlers.find_effect ? handlers.find_effect(name) : -1;
}

// The group's effect, looked up by name when it has none yet; -1 for none.
template <class Reaction>
std::int32_t effect_of(Reaction& reaction) {
    if (reaction.effect_index >= 0) return reaction.effect_index;
    if (reaction.effect.empty()) return -1;
    reaction.effect_index = find_effect(reaction.effect);
    return reaction.effect_index;
}

void spawn(std::int32_t effect, const Vector3& position, const Vector3& normal) {
    const PhysicsHandlers& handlers = physics_handlers();
    if (handlers.spawn_effect) handlers.spawn_effect(effect, position, normal);
}

bool slot_in(const SlotMask& mask, const Unit* unit) {
    const std::int32_t slot = unit_slot(unit);
    return slot >= 0 && mask.test(slot);
}

// Passes (and notes the other) unless the other met the body within the
// quiet time; entries older than it go. An entry exactly as old as the
// quiet time still holds the event back.
template <class Entry>
bool quiet_test_passes(std::vector<Entry>& list, std::uint64_t other, float quiet_time, float now) {
    bool found = false;
    std::erase_if(list, [&](Entry& entry) {
        if (now - entry.time > quiet_time) return true;
        if (entry.other == other) {
            entry.time = now;
            found = true;
        }
        return false;
    });
    if (found) return false;
    list.push_back({other, now});
    return true;
}

float mass_of(const rigid_body::RigidBody& body) {
    const float inverse = body.inverse_mass();
    return inverse == 0.0f ? 0.0f : 1.0f / inverse;
}

}  // namespace

void Body::listen_to_kit() {
    rigid_body_->add_activation_listener(this);
    update_contact_hearing();
}

void Body::forget_kit() {
    rigid_body_->remove_activation_listener(this);
    rigid_body_->remove_contact_listener(this);
    hears_contacts_ = false;
}

void Body::update_contact_hearing() {
    const CollisionReaction& collision = parameters_.collision;
    const bool wanted =
        collision.effect_index >= 0 || !collision.effect.empty() || !collision.script_tag.empty();
    if (wanted == hears_contacts_ || rigid_body_ == nullptr) return;
    hears_contacts_ = wanted;
    if (wanted)
        rigid_body_->add_contact_listener(this);
    else
        rigid_body_->remove_contact_listener(this);
}

void Body::set_collision_effect(script::idstring name) {
    // The stored name stays: an unknown name leaves the template's effect
    // to be looked up at the next contact.
    parameters_.collision.effect_index = find_effect(name);
    update_contact_hearing();
}

void Body::set_collision_script_tag(script::idstring tag) {
    parameters_.collision.script_tag = tag;
    update_contact_hearing();
}

void Body::set_enter_water_effect(script::idstring name) {
    parameters_.enter_water.effect = name;
    parameters_.enter_water.effect_index = -1;
}

void Body::set_exit_water_effect(script::idstring name) {
    parameters_.exit_water.effect = name;
    parameters_.exit_water.effect_index = -1;
}

void Body::contact_point_added(const rigid_body::ContactPoint& point) {
    const bool first = point.first == rigid_body_;
    const rigid_body::RigidBody* other_kit = first ? point.second : point.first;
    const Vector3 position = from_havok(point.position);
    Vector3 normal{point.normal.x, point.normal.y, point.normal.z};
    if (!first) normal = normal * -1.0f;
    const float speed = point.projected_speed * 100.0f;
    const Body* other = reinterpret_cast<const Body*>(other_kit->property(property_body));
    const Unit* other_unit = other != nullptr ? other->unit() : nullptr;
    // The lighter body, or the one that hit something that does not move,
    // makes the noise.
    const bool other_still = other != nullptr && (other->is_keyframed() || other->is_fixed());
    const bool effect_allowed = mass_of(*rigid_body_) < mass_of(*other_kit) || other_still;
    collided(other_unit, other, position, normal, speed, effect_allowed);
}

std::vector<Body::Contact> Body::contacts() const {
    std::vector<rigid_body::ContactPoint> points;
    if (rigid_body_ != nullptr) rigid_body_->touching(points);
    std::vector<Contact> found;
    found.reserve(points.size());
    for (const rigid_body::ContactPoint& point : points) {
        Contact contact;
        contact.position = from_havok(point.position);
        contact.normal = {point.normal.x, point.normal.y, point.normal.z};
        const rigid_body::Vector4 relative = point.second->velocity_at(point.position);
        const rigid_body::Vector4 own = rigid_body_->velocity_at(point.position);
        contact.velocity = Vector3{relative.x - own.x, relative.y - own.y, relative.z - own.z} * 100.0f;
        contact.other = reinterpret_cast<Body*>(point.second->property(property_body));
        found.push_back(contact);
    }
    return found;
}

void Body::mover_contact(const Unit* unit, const Vector3& position, const Vector3& normal) {
    collided(unit, nullptr, position, normal, velocity().length(), true);
}

void Body::collided(const Unit* other_unit, const Body* other_body, const Vector3& position,
                    const Vector3& normal, float speed, bool effect_allowed) {
    CollisionReaction& reaction = parameters_.collision;
    const float now = game_time();
    const std::uint64_t other_serial = other_body != nullptr ? other_body->serial_ : 0;
    if (effect_allowed) {
        const std::int32_t effect = effect_of(reaction);
        if (effect >= 0 && speed >= reaction.effect_filter &&
            (other_unit == nullptr || slot_in(reaction.effect_slot_mask, other_unit)) &&
            (reaction.effect_quiet_time == 0.0f ||
             quiet_test_passes(effect_quiet_, other_serial, reaction.effect_quiet_time, now)))
            spawn(effect, position, normal);
    }
    if (reaction.script_tag.empty() || speed < reaction.script_filter || unit_ == nullptr ||
        other_unit == nullptr || !slot_in(reaction.script_slot_mask, other_unit))
        return;
    if (reaction.script_quiet_time != 0.0f &&
        !quiet_test_passes(script_quiet_, other_serial, reaction.script_quiet_time, now))
        return;
    const PhysicsHandlers& handlers = physics_handlers();
    if (!handlers.body_collision) return;
    BodyCollisionEvent event;
    event.tag = reaction.script_tag;
    event.body = this;
    event.other_unit = other_unit;
    event.other_body = const_cast<Body*>(other_body);
    event.position = position;
    event.normal = normal;
    event.speed = speed;
    handlers.body_collision(unit_, event);
}

void Body::water_update(float immersion, const Vector3* contact_point, const Vector3* water_vector,
                        const script::idstring* surface) {
    if (contact_point != nullptr) water_point_ = *contact_point;
    if (water_vector != nullptr) water_vector_ = *water_vector;
    if (surface != nullptr) water_surface_ = *surface;
    const bool wet = immersion != 0.0f;
    if (wet == (immersion_ != 0.0f)) return;
    const Vector3 body_velocity = from_havok(rigid_body_->linear_velocity());
    const float speed = body_velocity.length();
    WaterReaction& reaction = wet ? parameters_.enter_water : parameters_.exit_water;
    const std::int32_t effect = effect_of(reaction);
    if (effect >= 0 && speed >= reaction.effect_filter) spawn(effect, water_point_, {0.0f, 0.0f, 1.0f});
    const PhysicsHandlers& handlers = physics_handlers();
    if (!reaction.script_tag.empty() && speed >= reaction.script_filter && unit_ != nullptr &&
        handlers.water_collision) {
        WaterCollisionEvent event;
        event.tag = reaction.script_tag;
        event.body = this;
        event.surface = water_surface_;
        event.entering = wet;
        event.contact_point = water_point_;
        event.water_vector = water_vector_;
        event.velocity = body_velocity;
        handlers.water_collision(unit_, event);
    }
    immersion_ = immersion;
}

void Body::entity_deactivated(rigid_body::RigidBody&) { activity_changed(false); }

void Body::entity_activated(rigid_body::RigidBody&) { activity_changed(true); }

void Body::activity_changed(bool activated) {
    if (unit_ == nullptr) return;
    const PhysicsHandlers& handlers = physics_handlers();
    // A keyframed body follows its scene model; it never wakes it.
    if (!is_keyframed() && handlers.scene_model_activity) handlers.scene_model_activity(unit_, activated);
    const script::idstring tag = activated ? parameters_.activate_tag : parameters_.deactivate_tag;
    if (!tag.empty() && handlers.body_activation) handlers.body_activation(unit_, tag, this, activated);
}

}  // namespace kvr
