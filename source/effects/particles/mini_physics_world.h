// The particle mini-physics world: a small, self-renewing cache of
// collision disks that stands for the level near the particles of one
// particle effect (mini_physics_updater.h owns it, one per effect, shared
// by all its instances).
//
// Now and then one particle casts one ray (or sphere) along its motion
// through the physics world (raycast.h); a hit stores a disk at the hit
// point facing along the hit normal, no wider than the body hit. A new hit
// near a stored disk of about the same facing renews it; disks expire after
// `life_time` seconds of game time, and at most `max_objects` are kept
// (the oldest leave first). Particles collide with these disks only.
//
// Bounces can spawn the `collision_effect` through the effect manager,
// filtered by speed and by a quiet time. With the global stats block's
// boolean "show_mini_physics" the disks are drawn as debug lines. Main
// thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

#include "physics/slot_mask.h"
#include "utility/math/math_types.h"
#include "utility/objects/slot_vector.h"
#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;

struct MiniPhysicsShape {
    static constexpr std::int32_t disk = 2;

    std::int32_t kind = disk;
    Vector3 center;
    // Unit length, as the cast delivers it.
    Vector3 normal;
    float radius = 0.0f;
    float radius_squared = 0.0f;

    // Closer than r + radius to the centre and at most r in front.
    bool overlaps(const Vector3& p, float r) const {
        const Vector3 d = p - center;
        return d.length_squared() < r * (r + 2.0f * radius) + radius_squared && Vector3::dot(d, normal) < r;
    }
    // Where p meets the disk's plane along v (along -normal when v is
    // about still); false without overlap. A v parallel to the plane has
    // no contact point: the point is p itself.
    bool contact(const Vector3& p, float r, const Vector3& v, Vector3& point, Vector3& normal_out) const;
    // Pushes p out to at least max(r, 10) in front of the contact point and
    // reflects v when it heads into the disk; true when it reflected.
    bool bounce(Vector3& p, float r, Vector3& v, Vector3* normal_out) const;
};

struct MiniPhysicsResponse {
    void load(const XMLNode& element);

    float elasticity = 0.5f;
    float velocity_retention = 0.99f;
    float min_velocity_squared = 100.0f;
    float max_bounce = 3.0f;
    float fade_out_time = 0.0f;
    script::idstring collision_effect;
    float collision_effect_filter = 0.0f;
    float collision_effect_quiet_time = 0.0f;
    // The particles' radius.
    float radius = 0.0f;
};

struct MiniPhysicsSampling {
    void load(const XMLNode& element);

    std::int32_t max_objects = 5;
    float ray_backstep = 0.0f;
    float ray_length = 300.0f;
    SlotMask slot_mask = SlotMask::all();
    float disk_radius = 150.0f;
    std::int32_t sample_period = 10;
    float similar_position_threshold = 100.0f;
    float similar_normal_threshold = 0.7f;
    float life_time = 2.0f;
    bool sphere_cast = false;
    float sphere_cast_radius = 10.0f;
};

struct MiniPhysicsParameters {
    MiniPhysicsResponse response;
    MiniPhysicsSampling sampling;
};

class MiniPhysicsWorld {
public:
    // (slot, creation time), oldest first.
    using AgeQueue = std::deque<std::pair<std::int32_t, float>>;

    // No disks; frees them all. Parameters, gravity and the first-sample
    // and last-effect marks stay.
    void clear();

    // Once per frame: retires expired disks, draws them when asked, and
    // answers the index of a particle to sample (below particle_count), or
    // -1. The first call always samples; later ones with probability
    // 1 / max(sample_period / instance_count, 1). Both counts are at least 1.
    std::int32_t choose_sample(std::int32_t particle_count, std::int32_t instance_count);
    // Casts along the velocity and stores or renews a disk where it hits;
    // nothing for a velocity within 0.1 of still in every component.
    void sample(const Vector3& position, const Vector3& velocity);
    // What a hit leaves: a disk no wider than the object hit, renewing a
    // similar one; the oldest go past max_objects.
    void store_hit(const Vector3& position, const Vector3& normal, float object_radius);
    // The age-queue position of the first disk like the hit, or -1.
    std::int32_t find_similar(const Vector3& position, const Vector3& normal) const;
    std::int32_t add_disk(const Vector3& center, const Vector3& normal, float radius);
    // Whether p is near any disk (MiniPhysicsShape::overlaps).
    bool overlaps(const Vector3& p, float r) const;
    // Bounces off every disk in slot order; true when one reflected v.
    bool bounce(Vector3& p, float r, Vector3& v, Vector3* normal_out) const;
    void spawn_collision_effect(const Vector3& position, const Vector3& velocity, const Vector3& normal);

    SlotVector<MiniPhysicsShape>& shapes() { return shapes_; }
    const SlotVector<MiniPhysicsShape>& shapes() const { return shapes_; }
    const AgeQueue& age_queue() const { return age_queue_; }

    Vector3 gravity;
    Vector3 gravity_step;
    MiniPhysicsResponse response;
    MiniPhysicsSampling sampling;
    bool first_sample = true;
    float last_effect_time = std::numeric_limits<float>::lowest();

private:
    void release_front();
    void draw() const;

    // The invariant: every slot in use is in the queue exactly once.
    SlotVector<MiniPhysicsShape> shapes_;
    AgeQueue age_queue_;
};

// Game time in seconds, as the world reads it.
float mini_physics_now();

}  // namespace kvr
