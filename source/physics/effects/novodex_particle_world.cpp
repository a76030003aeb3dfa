#include "physics/effects/novodex_particle_world.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "physics/body_query.h"
#include "physics/body_template.h"
#include "physics/effects/novodex_interface.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/physics_units.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "script/registry.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

constexpr float degrees_to_radians = 0.017453292f;

// The pending heap keeps the earliest start on top.
bool later(const NovodexParticleWorld::Entry& a, const NovodexParticleWorld::Entry& b) { return a.start > b.start; }

// Three draws as an axis (d3, d2, d1), normalised; all zero gives x.
Vector3 random_axis() {
    const auto d1 = static_cast<float>(novodex::draw());
    const auto d2 = static_cast<float>(novodex::draw());
    const auto d3 = static_cast<float>(novodex::draw());
    if (d1 == 0.0f && d2 == 0.0f && d3 == 0.0f) return {1.0f, 0.0f, 0.0f};
    return Vector3{d3, d2, d1}.normalized();
}

Vector3 normal_of(const Vector3& velocity) { return velocity.normalized(); }

// Sizes, masses, speeds and times of the effect file reach the kit's bodies
// and the particles' lives: a NaN or infinity keeps the default.
bool read_world_number(const XMLNode& element, float& out, idstring name) {
    return read_finite_float(element, out, name, "Effects");
}

}  // namespace

NovodexHandlers& novodex_handlers() { return Registry::instance().handlers<NovodexHandlers>(); }

void SampleCollector::collect(Body* body) {
    const std::uint32_t flags = body->parameters().flags;
    if ((flags & body_flags::novodex_disabled) != 0) return;
    if ((flags & body_flags::no_collision) != 0 && (flags & body_flags::novodex_exclusive) == 0) return;
    const bool moving = dynamic_ && !body->is_fixed();
    scene_.mirror_body(*body, moving ? NovodexMirrorScene::kinematic_copy : NovodexMirrorScene::static_copy);
}

void NovodexParticleWorld::Parameters::read(const XMLNode& element) {
    read_world_number(element, restitution, interned<"restitution">());
    read_world_number(element, static_friction, interned<"static_friction">());
    read_world_number(element, dynamic_friction, interned<"dynamic_friction">());
    read_world_number(element, radius, interned<"radius">());
    element.read_bool(internal_collision, interned<"internal_collision">());
    static const char* const shapes[] = {"box", "sphere", "capsule", "havok", "edgy_box", ""};
    static const std::int32_t values[] = {box, sphere, capsule, havok, edgy_box, sphere};
    std::string text;
    if (element.read_string(text, interned<"shape">()) && !text.empty())
        element.read_choice(shape, interned<"shape">(), shapes, values);
    read_finite_vector3(element, dimensions, interned<"dimensions">(), "Effects");
    float low = 0.0f;
    float high = 0.0f;
    if (element.read_vector2(low, high, interned<"angular_velocity">())) {
        if (std::isfinite(low) && std::isfinite(high))
            angular_velocity = {low, high};
        else
            warn_not_finite(element, interned<"angular_velocity">(), "Effects");
    }
    element.read_int(max_particles, interned<"max_particles">());
    read_world_number(element, fade_out_time, interned<"fade_out_time">());
    read_world_number(element, angular_damping, interned<"angular_damping">());
    read_world_number(element, linear_damping, interned<"linear_damping">());
    read_world_number(element, mass, interned<"mass">());
    read_world_number(element, max_angular_velocity, interned<"max_angular_velocity">());
    read_world_number(element, sleep_linear_velocity, interned<"sleep_linear_velocity">());
    read_world_number(element, sleep_angular_velocity, interned<"sleep_angular_velocity">());
    element.read_bool(kill_sleeping, interned<"kill_sleeping">());
    element.read_id(collision_effect, interned<"collision_effect">());
    read_world_number(element, collision_effect_filter, interned<"collision_effect_filter">());
    read_world_number(element, collision_effect_quiet_time, interned<"collision_effect_quiet_time">());
    read_world_number(element, stage_time, interned<"stage_time">());
    element.read_int(max_start_per_frame, interned<"max_start_per_frame">());
    element.read_id(unit, interned<"unit">());
    element.read_id(body, interned<"body">());
}

void NovodexParticleWorld::Parameters::read_sample(const XMLNode& element) {
    read_world_number(element, mirror_radius, interned<"mirror_radius">());
    element.read_bool(dynamic, interned<"dynamic">());
    std::string slots;
    if (element.read_string(slots, interned<"slot_mask">())) slot_mask = SlotMask::parse(slots, SlotMask::all());
}

void NovodexParticleWorld::Entry::fade(float t, float now) {
    if (t == 0.0f) {
        end = 0.0f;
        if (particle.death != nullptr) *particle.death = 0.0f;
        return;
    }
    const float e = now + t;
    if (e > end) return;
    const float d = e - end;
    end += d;
    start += d;
    if (particle.birth != nullptr) *particle.birth += d;
    if (particle.death != nullptr) *particle.death += d;
}

NovodexParticleWorld::NovodexParticleWorld(bool hardware) : hardware_(hardware) { choose_scene(); }

NovodexParticleWorld::~NovodexParticleWorld() {
    if (scene_ != nullptr) release_scene(scene_, material_, group_);
    for (RetiredScene& retired : retired_) release_scene(retired.scene, retired.material, retired.group);
    if (!template_unit_.is_void() && novodex_handlers().delete_unit) novodex_handlers().delete_unit(template_unit_);
}

float NovodexParticleWorld::now() { return TimerManager::instance().game.time(); }

void NovodexParticleWorld::release_scene(NovodexFXScene* scene, std::optional<std::uint16_t> material,
                                         std::uint16_t group) {
    NovodexInterface* novodex = NovodexInterface::instance();
    if (novodex == nullptr || !novodex->holds(scene)) return;
    // Before the fetch: a world that goes is told none of the step's
    // contacts, whose effects would run scripts from its end.
    scene->remove_contact_listener(group);
    if (material) scene->scene()->release_material(*material);
    novodex->release_scene(scene);
}

void NovodexParticleWorld::register_contacts() {
    if (scene_ != nullptr && !scene_->hardware() && !parameters_.collision_effect.empty())
        scene_->add_contact_listener(group_, this);
}

void NovodexParticleWorld::choose_scene() {
    NovodexInterface* novodex = NovodexInterface::instance();
    NovodexFXScene* chosen = nullptr;
    if (novodex != nullptr)
        chosen = hardware_ && !novodex->switches.hardware ? novodex->hardware_fx_scene() : novodex->software_fx_scene();
    if (chosen != nullptr && chosen == scene_) {
        novodex->release_scene(chosen);
        return;
    }
    if (scene_ != nullptr) {
        retired_.push_back({scene_, live_, material_, group_});
        live_.clear();
        material_.reset();
    }
    scene_ = chosen;
    if (scene_ != nullptr) scene_->fetch_results();
    const bool ic_off = novodex != nullptr && novodex->switches.ic;
    group_ = ic_off || !parameters_.internal_collision ? separate_group : colliding_group;
    register_contacts();
    sample_pending = true;
}

void NovodexParticleWorld::set_parameters(const Parameters& parameters) {
    parameters_ = parameters;
    register_contacts();
}

std::uint16_t NovodexParticleWorld::material_index() {
    if (!material_ && scene_ != nullptr) {
        scene_->fetch_results();
        material_ = scene_->scene()->create_material(parameters_.restitution, parameters_.static_friction,
                                                     parameters_.dynamic_friction);
    }
    return material_.value_or(0);
}

void NovodexParticleWorld::add_particle(const ParticleRecord& particle) {
    const float t = now();
    Entry entry;
    entry.particle = particle;
    entry.start = t + (particle.birth != nullptr ? *particle.birth : 0.0f);
    entry.end = t + (particle.death != nullptr ? *particle.death : 0.0f);
    pending_.push_back(entry);
    std::push_heap(pending_.begin(), pending_.end(), later);
    if (sample_pending && particle.position != nullptr) {
        const Vector3& at = *particle.position;
        if (!has_sample_position_ || (at - sample_position_).length() > mirror_radius) {
            sample(at);
            sample_position_ = at;
            has_sample_position_ = true;
        }
    }
    sample_pending = false;
}

void NovodexParticleWorld::sample(const Vector3& position) {
    if (scene_ == nullptr) return;
    if (scene_->actor_count() == 0) scene_->set_origin({position.x, position.y, 0.0f});
    BodyQuery query;
    query.set_sphere_bounds(position, mirror_radius);
    query.level_bodies = true;
    SampleCollector collector(*scene_, dynamic);
    query.collect_bodies(collector);
}

bool NovodexParticleWorld::make_shape(effect_kit::ShapeDesc& shape) {
    const Parameters& p = parameters_;
    const bool sized = p.dimensions.length() != 0.0f;
    switch (p.shape) {
        case sphere:
            shape.type = effect_kit::sphere;
            shape.radius = p.radius * physics_scale;
            return true;
        case box:
            shape.type = effect_kit::box;
            shape.dimensions = sized ? p.dimensions * (0.5f * physics_scale)
                                     : Vector3{p.radius, p.radius, p.radius} * physics_scale;
            return true;
        case capsule:
            shape.type = effect_kit::capsule;
            shape.radius = (sized ? p.dimensions.x : p.radius) * physics_scale;
            shape.height = (sized ? p.dimensions.y : 2.0f * p.radius) * physics_scale;
            return true;
        case edgy_box: {
            NovodexInterface* novodex = NovodexInterface::instance();
            if (novodex == nullptr) return false;
            ConvexKey key;
            key.kind = 3;
            key.a = p.dimensions * 0.5f;
            effect_kit::ConvexMesh* mesh = novodex->find_convex_for_key(key);
            if (mesh == nullptr) mesh = novodex->convex_for_key(key, edgy_box_points(key.a));
            if (mesh == nullptr) return false;
            shape.type = effect_kit::convex;
            shape.convex_mesh = mesh;
            return true;
        }
        case havok: {
            const NovodexHandlers& handlers = novodex_handlers();
            if (template_body_.given() && template_body_.get() == nullptr) {
                // The template went (its unit deleted): another is made.
                if (handlers.delete_unit) handlers.delete_unit(template_unit_);
                template_unit_ = script::ScriptValue();
                template_body_.reset();
            }
            if (!template_body_.given()) {
                if (!handlers.spawn_template_unit || !template_unit_.is_void()) return false;
                auto [unit, body] = handlers.spawn_template_unit(p.unit, p.body);
                template_unit_ = unit;
                template_body_.reset(body);
            }
            // Spawning runs the unit's scripts, which may delete it again.
            const Body* const body = template_body_.get();
            if (body == nullptr) return false;
            const rigid_body::WorldObject* kit = body->kit_object();
            if (kit == nullptr) return false;
            std::vector<effect_kit::ShapeDesc> made;
            scene_->build_shape_descs(*body, NovodexMirrorScene::kinematic_copy, made, kit->shape(),
                                      Matrix4::identity());
            if (made.empty()) return false;
            shape = made.front();
            return true;
        }
        default: return false;
    }
}

std::vector<Vector3> NovodexParticleWorld::edgy_box_points(const Vector3& half) {
    // c: the smallest half extent (the first of equal ones); a, b: the
    // other two, in axis order.
    const float h[3] = {half.x, half.y, half.z};
    int smallest = 0;
    for (int i = 1; i < 3; ++i) {
        if (h[i] < h[smallest]) smallest = i;
    }
    const int first = smallest == 0 ? 1 : 0;
    const int second = smallest == 2 ? 1 : 2;
    const float a = h[first];
    const float b = h[second];
    const float c = h[smallest];
    const float ring[12][3] = {{-a, -b, c},
                               {-a, b, c},
                               {a, b, c},
                               {a, -b, c},
                               {-(a + c), -(b + c), 0.0f},
                               {-(a + c), b + c, 0.0f},
                               {a + c, b + c, 0.0f},
                               {a + c, -(b + c), 0.0f},
                               {-a, -b, -c},
                               {-a, b, -c},
                               {a, b, -c},
                               {a, -b, -c}};
    static constexpr int triangles[60] = {0, 3, 2, 1, 0, 2, 4, 0, 1, 5, 4, 1, 8, 4, 5, 9, 8, 5, 5, 1, 2, 6,
                                          5, 2, 9, 5, 6, 10, 9, 6, 6, 2, 3, 7, 6, 3, 10, 6, 7, 11, 10, 7, 2, 3,
                                          0, 4, 2, 0, 11, 2, 4, 8, 11, 4, 8, 9, 10, 11, 8, 10};
    std::vector<Vector3> points;
    points.reserve(60);
    for (const int index : triangles) {
        float xyz[3];
        xyz[first] = ring[index][0];
        xyz[second] = ring[index][1];
        xyz[smallest] = ring[index][2];
        points.push_back({xyz[0], xyz[1], xyz[2]});
    }
    return points;
}

void NovodexParticleWorld::start_particle(Entry entry) {
    const Parameters& p = parameters_;
    const float t = now();
    if (scene_ == nullptr) {
        entry.fade(p.fade_out_time, t);
        return;
    }
    starting_ = true;
    released_while_starting_.clear();
    struct Started {
        bool& starting;
        ~Started() { starting = false; }
    } started{starting_};
    // Whether a call-out since stopped the particle's instance: its record
    // is then not to be touched, nor given an actor.
    const auto gone = [&] {
        return std::find(released_while_starting_.begin(), released_while_starting_.end(),
                         entry.particle.owner) != released_while_starting_.end();
    };
    NovodexInterface* novodex = NovodexInterface::instance();
    if (novodex != nullptr && novodex->failed()) entry.fade(0.0f, t);
    if (scene_->is_full()) {
        choose_scene();
        if (gone()) return;
        if (scene_ == nullptr || scene_->is_full()) {
            entry.fade(p.fade_out_time, t);
            return;
        }
    }
    if (live_.size() > 2 * static_cast<std::size_t>(std::max(p.max_particles, 0))) {
        entry.fade(p.fade_out_time, t);
        return;
    }
    const Vector3 position = entry.particle.position != nullptr ? *entry.particle.position : Vector3{};
    if (scene_->actor_count() == 0) scene_->set_origin({position.x, position.y, 0.0f});

    effect_kit::BodyDesc body;
    body.mass = p.mass;
    body.linear_damping = p.linear_damping;
    body.angular_damping = p.angular_damping;
    body.max_angular_velocity = p.max_angular_velocity * degrees_to_radians;
    body.sleep_linear_velocity = p.sleep_linear_velocity * physics_scale;
    body.sleep_angular_velocity = p.sleep_angular_velocity * degrees_to_radians;
    if (entry.particle.velocity != nullptr) body.linear_velocity = *entry.particle.velocity * physics_scale;
    body.wake_up_counter = 0.4f;
    body.solver_iteration_count = 4;
    body.flags = 0x100;
    if (p.angular_velocity.x != 0.0f || p.angular_velocity.y != 0.0f) {
        const Vector3 axis = random_axis();
        const float d = static_cast<float>(novodex::draw());
        const float speed = p.angular_velocity.x + d / 32767.0f * (p.angular_velocity.y - p.angular_velocity.x);
        body.angular_velocity = axis * (speed * (1.0f / 180.0f) * 3.1415927f);
    }

    effect_kit::ShapeDesc shape;
    const bool shaped = make_shape(shape);
    if (gone()) return;
    if (!shaped) {
        entry.fade(p.fade_out_time, t);
        return;
    }
    shape.group = group_;
    shape.material_index = material_index();

    const Vector3 axis = random_axis();
    const float angle = static_cast<float>(novodex::draw()) * 0.00019175345f;
    const Vector3 origin = scene_->origin();
    effect_kit::ActorDesc actor;
    actor.global_pose = Matrix4::from_rotation_translation(GQuat::from_axis_angle(axis, angle),
                                                           (position - origin) * physics_scale);
    actor.body = &body;
    actor.group = group_;
    actor.shapes.push_back(shape);
    effect_kit::Actor* made = scene_->create_actor(actor);
    if (gone()) {
        if (made != nullptr) scene_->release_actor(made);
        return;
    }
    if (made == nullptr) {
        entry.fade(p.fade_out_time, t);
        return;
    }
    made->raise_body_flag(0x100);
    made->set_group(group_);
    entry.actor = made;
    live_.push_front(entry);
}

void NovodexParticleWorld::start_next_pending() {
    std::pop_heap(pending_.begin(), pending_.end(), later);
    const Entry entry = pending_.back();
    pending_.pop_back();
    start_particle(entry);
}

void NovodexParticleWorld::stage_next_pending() {
    std::pop_heap(pending_.begin(), pending_.end(), later);
    staged_.push_back(pending_.back());
    pending_.pop_back();
}

void NovodexParticleWorld::start_next_staged() {
    const Entry entry = staged_.front();
    staged_.pop_front();
    start_particle(entry);
}

void NovodexParticleWorld::kill_oldest() {
    // Out of the queue before the actor's release, whose fetch may tell
    // contacts whose effects release particles of this world.
    Entry oldest = live_.back();
    live_.pop_back();
    NovodexInterface* novodex = NovodexInterface::instance();
    oldest.fade(novodex != nullptr && novodex->failed() ? 0.0f : parameters_.fade_out_time, now());
    if (oldest.actor != nullptr) scene_->release_actor(oldest.actor);
}

void NovodexParticleWorld::copy_state(const Entry& entry, const Vector3& origin, bool always_rotation) const {
    const ParticleRecord& r = entry.particle;
    const effect_kit::Actor& actor = *entry.actor;
    const Vector3 velocity = actor.linear_velocity() * 100.0f;
    if (r.position != nullptr) *r.position = actor.global_position() * 100.0f + origin;
    if (r.velocity != nullptr) *r.velocity = velocity;
    if (align_to_velocity && r.normal != nullptr) *r.normal = normal_of(velocity);
    if ((always_rotation || !align_to_velocity) && r.rotation != nullptr) *r.rotation = actor.global_orientation();
}

void NovodexParticleWorld::update() {
    if (scene_ == nullptr) return;
    // The steps' contacts first, while nothing of the queues is held: their
    // effects' scripts may stop an instance, which releases its particles.
    scene_->fetch_results();
    for (std::size_t k = 0; k < retired_.size(); ++k) retired_[k].scene->fetch_results();
    const Parameters& p = parameters_;
    const float t = now();
    NovodexInterface* novodex = NovodexInterface::instance();
    if (novodex != nullptr && novodex->failed()) {
        while (!live_.empty()) kill_oldest();
    }
    while (live_.size() > static_cast<std::size_t>(std::max(p.max_particles, 0))) kill_oldest();

    std::int32_t started = 0;
    if (p.stage_time == 0.0f) {
        while (!pending_.empty() && t > pending_.front().start && started < p.max_start_per_frame) {
            start_next_pending();
            ++started;
        }
    } else {
        while (!pending_.empty() && t > pending_.front().start) stage_next_pending();
        while (!staged_.empty() && staged_.front().start + p.stage_time < t && started < p.max_start_per_frame) {
            start_next_staged();
            ++started;
        }
        const float dt = TimerManager::instance().game.delta_time();
        for (Entry& entry : staged_) {
            const ParticleRecord& r = entry.particle;
            if (r.velocity == nullptr || r.position == nullptr) continue;
            r.velocity->z += -981.0f * dt;
            *r.position = *r.position + *r.velocity * dt;
            if (align_to_velocity && r.normal != nullptr) *r.normal = normal_of(*r.velocity);
        }
    }
    // start_particle may have changed the scene.
    if (scene_ == nullptr) return;

    const Vector3 origin = scene_->origin();
    for (std::size_t i = 0; i < live_.size();) {
        Entry& entry = live_[i];
        if (!entry.just_started) {
            if (t > entry.end) {
                std::swap(live_[i], live_.back());
                kill_oldest();
                continue;
            }
            if (p.kill_sleeping && entry.actor->is_sleeping()) entry.fade(p.fade_out_time, t);
        }
        copy_state(entry, origin, false);
        entry.just_started = false;
        ++i;
    }

    for (std::size_t k = 0; k < retired_.size();) {
        RetiredScene& retired = retired_[k];
        const Vector3 old_origin = retired.scene->origin();
        for (std::size_t i = 0; i < retired.live.size();) {
            Entry& entry = retired.live[i];
            if (!entry.just_started && t > entry.end) {
                std::swap(retired.live[i], retired.live.back());
                Entry expired = retired.live.back();
                retired.live.pop_back();
                expired.fade(p.fade_out_time, t);
                if (expired.actor != nullptr) retired.scene->release_actor(expired.actor);
                continue;
            }
            copy_state(entry, old_origin, true);
            entry.just_started = false;
            ++i;
        }
        if (retired.live.empty()) {
            release_scene(retired.scene, retired.material, retired.group);
            retired_.erase(retired_.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        ++k;
    }
}

void NovodexParticleWorld::release_particles(const void* owner) {
    if (starting_) released_while_starting_.push_back(owner);
    auto owned = [owner](const Entry& entry) { return entry.particle.owner == owner; };
    std::erase_if(pending_, owned);
    std::make_heap(pending_.begin(), pending_.end(), later);
    std::erase_if(staged_, owned);
    // The actors go once the queues are whole again: the first release may
    // finish its scene's step, whose contacts' effects may release more
    // particles of this world or end it, so nothing of the world is read
    // after it (a scene released meanwhile lives until the interface's next
    // update).
    std::vector<std::pair<NovodexFXScene*, effect_kit::Actor*>> actors;
    auto drop = [&](std::deque<Entry>& live, NovodexFXScene* scene) {
        std::erase_if(live, [&](const Entry& entry) {
            if (!owned(entry)) return false;
            if (entry.actor != nullptr && scene != nullptr) actors.emplace_back(scene, entry.actor);
            return true;
        });
    };
    drop(live_, scene_);
    for (RetiredScene& retired : retired_) drop(retired.live, retired.scene);
    for (const auto& [scene, actor] : actors) scene->release_actor(actor);
}

void NovodexParticleWorld::on_contact(effect_kit::ContactPair& pair, std::uint32_t) {
    const Parameters& p = parameters_;
    const float t = now();
    // A clock set back (a script's reset) ends the quiet time: measured
    // from the last effect it would silence the world for as long again.
    if (t >= last_collision_effect_time_ && t - last_collision_effect_time_ < p.collision_effect_quiet_time)
        return;
    effect_kit::Actor* ours = pair.actors[0] != nullptr && pair.actors[0]->group() == group_ ? pair.actors[0]
                                                                                               : pair.actors[1];
    if (ours == nullptr) return;
    if (ours->linear_velocity().length() * 100.0f < p.collision_effect_filter) return;
    Vector3 position;
    Vector3 normal;
    if (pair.point_count > 0 && pair.points != nullptr) {
        const Vector3 origin = scene_ != nullptr ? scene_->origin() : Vector3{};
        position = pair.points[0].position * 100.0f + origin;
        normal = pair.points[0].normal;
    }
    last_collision_effect_time_ = t;
    // Nothing of the world after the spawn: the effect's scripts may stop
    // this world's last instance, and outside the world's own update (the
    // interface fetching the step) its updater deletes it at once.
    const PhysicsHandlers& handlers = physics_handlers();
    if (handlers.find_effect && handlers.spawn_effect) {
        const std::int32_t effect = handlers.find_effect(p.collision_effect);
        if (effect >= 0) handlers.spawn_effect(effect, position, normal);
    }
}

}  // namespace kvr
