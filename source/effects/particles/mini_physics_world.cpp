#include "effects/particles/mini_physics_world.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "online/stats_block.h"
#include "physics/physic.h"
#include "physics/raycast.h"
#include "render/line_object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_node.h"

namespace kvr {

using script::interned;

namespace {

bool about_still(const Vector3& v) {
    return std::abs(v.x) <= 0.1f && std::abs(v.y) <= 0.1f && std::abs(v.z) <= 0.1f;
}

bool debug_shown() {
    const EffectManager* const manager = EffectManager::instance();
    const StatsBlock* const global = manager != nullptr ? manager->stats_block(interned<"global">()) : nullptr;
    const bool* const shown = global != nullptr ? global->find_bool(interned<"show_mini_physics">()) : nullptr;
    return shown != nullptr && *shown;
}

}  // namespace

float mini_physics_now() { return TimerManager::instance().game.time(); }

// --- Disks.

bool MiniPhysicsShape::contact(const Vector3& p, float r, const Vector3& v, Vector3& point,
                               Vector3& normal_out) const {
    if (!overlaps(p, r)) return false;
    const Vector3 d = about_still(v) ? normal * -1.0f : v;
    const float along = Vector3::dot(normal, d);
    point = along != 0.0f ? p - d * (Vector3::dot(p - center, normal) / along) : p;
    normal_out = normal;
    return true;
}

bool MiniPhysicsShape::bounce(Vector3& p, float r, Vector3& v, Vector3* normal_out) const {
    Vector3 point;
    Vector3 n;
    if (!contact(p, r, v, point, n)) return false;
    if (normal_out != nullptr) *normal_out = n;
    // A velocity along the plane meets it nowhere: nothing moves.
    if (Vector3::dot(n, about_still(v) ? n * -1.0f : v) == 0.0f) return false;
    const float s = std::max(r, 10.0f);
    if ((point - p).length_squared() < s * s) p = point + n * s;
    // In double: twice a huge finite speed passes the float range, and inf
    // times a zero normal component would make the velocity NaN. What lies
    // past the range stays at its edge.
    const double into = static_cast<double>(n.x) * v.x + static_cast<double>(n.y) * v.y +
                        static_cast<double>(n.z) * v.z;
    if (!(into < 0.0) || !std::isfinite(into)) return false;
    auto reflect = [into](float c, float toward) {
        const double most = std::numeric_limits<float>::max();
        return static_cast<float>(std::clamp(c - 2.0 * into * toward, -most, most));
    };
    v = {reflect(v.x, n.x), reflect(v.y, n.y), reflect(v.z, n.z)};
    return true;
}

// --- Parameters.

namespace {

// The longest ray or radius a particle's physics takes, in centimetres.
constexpr float max_particle_ray_length = 100000.0f;

}  // namespace

void MiniPhysicsResponse::load(const XMLNode& element) {
    element.read_float(elasticity, interned<"elasticity">());
    if (float damp = 0.0f; element.read_float(damp, interned<"velocity_damp">())) velocity_retention = 1.0f - damp;
    if (float v = 0.0f; element.read_float(v, interned<"min_velocity">())) min_velocity_squared = v * v;
    element.read_float(max_bounce, interned<"max_bounce">());
    element.read_float(fade_out_time, interned<"fade_out_time">());
    element.read_id(collision_effect, interned<"collision_effect">());
    element.read_float(collision_effect_filter, interned<"collision_effect_filter">());
    element.read_float(collision_effect_quiet_time, interned<"collision_effect_quiet_time">());
    // A particle's ray reaches its radius past the step: one past any world
    // (1e30) walks a height field's cells without end. Centimetres, 0 to a
    // kilometre, as the sampling's lengths below.
    element.read_float(radius, interned<"radius">(), {0.0f, max_particle_ray_length});
}

void MiniPhysicsSampling::load(const XMLNode& element) {
    element.read_int(max_objects, interned<"max_objects">());
    element.read_float(ray_backstep, interned<"ray_backstep">(), {0.0f, max_particle_ray_length});
    element.read_float(ray_length, interned<"ray_length">(), {0.0f, max_particle_ray_length});
    static const std::string no_text;
    slot_mask = SlotMask::parse(*element.find_parameter(interned<"slot_mask">(), &no_text), SlotMask::all());
    element.read_float(disk_radius, interned<"disk_radius">(), {0.0f, max_particle_ray_length});
    element.read_int(sample_period, interned<"sample_period">());
    element.read_float(similar_position_threshold, interned<"similar_position_threshold">());
    element.read_float(similar_normal_threshold, interned<"similar_normal_threshold">());
    element.read_float(life_time, interned<"life_time">());
    if (element.read_float(sphere_cast_radius, interned<"sphere_cast_radius">(),
                           {0.0f, max_particle_ray_length}))
        sphere_cast = true;
}

// --- The world.

void MiniPhysicsWorld::clear() {
    shapes_.clear();
    age_queue_.clear();
}

void MiniPhysicsWorld::release_front() {
    shapes_.release(age_queue_.front().first);
    age_queue_.pop_front();
}

std::int32_t MiniPhysicsWorld::choose_sample(std::int32_t particle_count, std::int32_t instance_count) {
    const float now = mini_physics_now();
    while (!age_queue_.empty() && now - age_queue_.front().second > sampling.life_time) release_front();
    draw();
    particle_count = std::max(particle_count, 1);
    if (first_sample) {
        first_sample = false;
        return effect_rand() % particle_count;
    }
    const std::int32_t k = std::max(sampling.sample_period / std::max(instance_count, 1), 1);
    // In 64 bits: a file's long period times many particles passes the int
    // range (and a product that wrapped to 0 would divide by it).
    const std::int64_t x = effect_rand() % (std::int64_t{particle_count} * k);
    return x < particle_count ? static_cast<std::int32_t>(x) : -1;
}

void MiniPhysicsWorld::sample(const Vector3& position, const Vector3& velocity) {
    if (about_still(velocity)) return;
    const Vector3 d = velocity.normalized();
    RaycastParameters cast;
    cast.slot_mask = sampling.slot_mask;
    if (sampling.sphere_cast) cast.sphere_cast_radius = sampling.sphere_cast_radius;
    cast.set_ray(position - d * sampling.ray_backstep, position + d * (sampling.ray_length + response.radius));
    cast.mode = RaycastParameters::straight;
    const RaycastHit hit = cast.cast();
    if (!hit.hit) return;
    // A hit without a body has no bounding radius: the disk keeps its own.
    store_hit(hit.position, hit.normal, hit.physic != nullptr ? hit.physic->bounding_radius() : sampling.disk_radius);
}

void MiniPhysicsWorld::store_hit(const Vector3& position, const Vector3& normal, float object_radius) {
    const float now = mini_physics_now();
    if (const std::int32_t similar = find_similar(position, normal); similar != -1) {
        const auto entry = age_queue_.begin() + similar;
        shapes_.release(entry->first);
        age_queue_.erase(entry);
    }
    age_queue_.emplace_back(add_disk(position, normal, std::min(sampling.disk_radius, object_radius)), now);
    // A cap below 0 from the file keeps no disk (and never empties an empty
    // queue).
    while (!age_queue_.empty() && static_cast<std::int32_t>(age_queue_.size()) > sampling.max_objects)
        release_front();
}

std::int32_t MiniPhysicsWorld::find_similar(const Vector3& position, const Vector3& normal) const {
    const float near = sampling.similar_position_threshold;
    // No distance lies below a threshold of 0 or less (its square would).
    if (!(near > 0.0f)) return -1;
    for (std::size_t i = 0; i < age_queue_.size(); ++i) {
        const MiniPhysicsShape& shape = shapes_[age_queue_[i].first];
        if ((shape.center - position).length_squared() < near * near &&
            Vector3::dot(shape.normal, normal) > sampling.similar_normal_threshold)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t MiniPhysicsWorld::add_disk(const Vector3& center, const Vector3& normal, float radius) {
    MiniPhysicsShape shape;
    shape.center = center;
    shape.normal = normal;
    shape.radius = radius;
    shape.radius_squared = radius * radius;
    return shapes_.add(shape);
}

bool MiniPhysicsWorld::overlaps(const Vector3& p, float r) const {
    bool near = false;
    shapes_.for_each([&](std::int32_t, const MiniPhysicsShape& shape) { near = near || shape.overlaps(p, r); });
    return near;
}

bool MiniPhysicsWorld::bounce(Vector3& p, float r, Vector3& v, Vector3* normal_out) const {
    bool reflected = false;
    shapes_.for_each([&](std::int32_t, const MiniPhysicsShape& shape) {
        if (shape.bounce(p, r, v, normal_out)) reflected = true;
    });
    return reflected;
}

void MiniPhysicsWorld::spawn_collision_effect(const Vector3& position, const Vector3& velocity,
                                              const Vector3& normal) {
    const float now = mini_physics_now();
    // A clock set back (a script's reset) ends the quiet time: measured
    // from the last effect it would silence the world for as long again.
    if (now >= last_effect_time && now - last_effect_time < response.collision_effect_quiet_time) return;
    if (velocity.length() < response.collision_effect_filter) return;
    if (EffectManager* const manager = EffectManager::instance()) {
        EffectSpawnParameters params;
        params.position = position;
        params.normal = normal;
        manager->spawn_effect(response.collision_effect, params);
    }
    last_effect_time = now;
}

void MiniPhysicsWorld::draw() const {
    if (age_queue_.empty() || debug_lines[0] == nullptr || !debug_shown()) return;
    for (const auto& [slot, created] : age_queue_) {
        const MiniPhysicsShape& shape = shapes_[slot];
        debug_lines[0]->add_hemisphere(shape.center + shape.normal, shape.radius, shape.normal, 0xffffffffu, 20, 2);
    }
}

}  // namespace kvr
