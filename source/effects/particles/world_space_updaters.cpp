#include "effects/particles/world_space_updaters.h"

#include <algorithm>
#include <cmath>

#include "animation/controller.h"
#include "effects/effect.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_node.h"

namespace kvr::EffectClasses {

using script::interned;

namespace {

std::int32_t frame_count() { return TimerManager::instance().frame_number; }

void carry_into_world(Particle& particle, const Matrix4& spawn) {
    particle.world_position = Vector3::transform(particle.world_position, spawn);
    particle.velocity = rotate_by(particle.velocity, spawn);
}

// Resting particles are -1; -2 on the first marks the container finished.
constexpr std::int32_t resting = -1;
constexpr std::int32_t finished = -2;

}  // namespace

// --- Mini-physics.

MiniPhysicsUpdater::MiniPhysicsUpdater(ParticleEffect& effect) : ParticleUpdater(effect) {
    world_.response = parameters_.response;
    world_.sampling = parameters_.sampling;
    if (effect.has_gravity()) world_.gravity = world_.gravity + effect.gravity();
}

void MiniPhysicsUpdater::start(ParticleContainer& particles, const float&, const Vector3&) {
    particles.context = &world_;
    ++instance_count_;
}

void MiniPhysicsUpdater::stop(ParticleContainer& particles) {
    if (--instance_count_ == 0) world_.clear();
    particles.context = nullptr;
}

void MiniPhysicsUpdater::init_particle(ParticleContainer&, Particle& particle, const Matrix4& spawn, const float&) {
    carry_into_world(particle, spawn);
    particle.bounce_count = 0;
}

void MiniPhysicsUpdater::update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4&) {
    ++calls_this_frame_;
    if (const std::int32_t frame = frame_count(); frame != last_frame_) {
        calls_this_frame_ = 0;
        sampling_turn_ = instance_count_ > 0 ? effect_rand() % instance_count_ : 0;
        last_frame_ = frame;
        world_.gravity_step = world_.gravity * dt;
    }
    if (particles.count == 0 || particles.particles.empty() || particles.particles.front().bounce_count == finished ||
        particles.context == nullptr)
        return;
    if (calls_this_frame_ == sampling_turn_) {
        const std::int32_t i = world_.choose_sample(particles.count, std::max(instance_count_, 1));
        if (i != -1) {
            const Particle& chosen = particles.particles[static_cast<std::size_t>(i)];
            world_.sample(chosen.world_position, chosen.velocity);
        }
    }
    const MiniPhysicsResponse& response = world_.response;
    const bool normal_align = effect_.normal_align();
    const float r = response.radius;
    bool moved = false;
    for (Particle& p : particles.particles) {
        if (p.bounce_count == resting) continue;
        moved = true;
        float s = 1.0f;
        if (p.velocity_scaler != nullptr) p.velocity_scaler->evaluate(t, &s);
        p.world_position = p.world_position + p.velocity * (dt * s);
        p.velocity = (p.velocity + world_.gravity_step) * response.velocity_retention;
        bool near = false;
        world_.shapes().for_each([&](std::int32_t, const MiniPhysicsShape& shape) {
            near = near || shape.overlaps(p.world_position, r);
        });
        if (near) {
            const Vector3 before = p.world_position;
            Vector3 contact_normal;
            if (world_.bounce(p.world_position, r, p.velocity, &contact_normal)) {
                const float energy = 0.5f * p.velocity.length_squared();
                const float kept = std::max(
                    (energy + Vector3::dot(p.world_position - before, world_.gravity)) * response.elasticity, 0.0f);
                p.velocity = p.velocity * (energy > 0.0f ? std::sqrt(kept / energy) : 0.0f);
                ++p.bounce_count;
                if (kept < response.min_velocity_squared || static_cast<float>(p.bounce_count) > response.max_bounce)
                    p.bounce_count = resting;
                if (!response.collision_effect.empty())
                    world_.spawn_collision_effect(p.world_position, p.velocity, contact_normal);
            }
        }
        if (normal_align) p.normal = p.velocity.normalized();
        if (p.bounce_count == resting) p.end_time = std::min(p.end_time, t + parameters_.response.fade_out_time);
    }
    if (!moved) particles.particles.front().bounce_count = finished;
}

void MiniPhysicsUpdater::load(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() != interned<"mini_physics">()) continue;
        parameters_.response.load(**it);
        parameters_.sampling.load(**it);
        world_.response = parameters_.response;
        world_.sampling = parameters_.sampling;
    }
}

// --- Deflection.

DeflectionUpdater::DeflectionUpdater(ParticleEffect& effect) : ParticleUpdater(effect) {}
DeflectionUpdater::~DeflectionUpdater() = default;

void DeflectionUpdater::start(ParticleContainer&, const float&, const Vector3&) {
    if (++instance_count_ != 1) return;
    system_ = std::make_unique<DeflectionParticleSystem>();
    system_->settings = settings_;
    system_->normal_align = effect_.normal_align();
    if (effect_.has_gravity()) system_->settings.acceleration = system_->settings.acceleration + effect_.gravity();
}

void DeflectionUpdater::stop(ParticleContainer& particles) {
    if (--instance_count_ == 0) {
        system_.reset();
    } else if (system_) {
        system_->release_particles(particles);
    }
}

void DeflectionUpdater::init_particle(ParticleContainer&, Particle& particle, const Matrix4& spawn, const float&) {
    carry_into_world(particle, spawn);
    if (system_) system_->add_particle(particle);
}

void DeflectionUpdater::update(ParticleContainer&, const float&, const float& dt, const Matrix4&) {
    const std::int32_t frame = frame_count();
    if (frame == last_frame_ || !system_) return;
    system_->step(dt);
    last_frame_ = frame;
}

void DeflectionUpdater::load(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() == interned<"deflection">()) settings_.load(**it);
    }
}

void add_world_space_updaters() {
    add_particle_updater(interned<"mini_physics">(), [](ParticleEffect& effect) {
        return std::unique_ptr<ParticleUpdater>(std::make_unique<MiniPhysicsUpdater>(effect));
    });
    add_particle_updater(interned<"deflection">(), [](ParticleEffect& effect) {
        return std::unique_ptr<ParticleUpdater>(std::make_unique<DeflectionUpdater>(effect));
    });
}

}  // namespace kvr::EffectClasses
