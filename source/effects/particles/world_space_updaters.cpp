#include "effects/particles/world_space_updaters.h"

#include <xmmintrin.h>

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

// The disks' overlap tests (MiniPhysicsShape::overlaps, with the same
// arithmetic) packed four to a row, so that a point meets four disks at once.
class DiskOverlaps {
public:
    static constexpr std::size_t capacity = 16;

    // False, packing nothing, for more disks than fit.
    bool pack(const SlotVector<MiniPhysicsShape>& shapes, float r) {
        if (shapes.size() > static_cast<std::int32_t>(capacity)) return false;
        std::size_t n = 0;
        shapes.for_each([&](std::int32_t, const MiniPhysicsShape& shape) {
            cx_[n] = shape.center.x;
            cy_[n] = shape.center.y;
            cz_[n] = shape.center.z;
            nx_[n] = shape.normal.x;
            ny_[n] = shape.normal.y;
            nz_[n] = shape.normal.z;
            reach_squared_[n] = r * (r + 2.0f * shape.radius) + shape.radius_squared;
            ++n;
        });
        rows_ = (n + 3) / 4;
        // The rest of the last row is out of every point's reach.
        for (; n < 4 * rows_; ++n) {
            cx_[n] = cy_[n] = cz_[n] = nx_[n] = ny_[n] = nz_[n] = 0.0f;
            reach_squared_[n] = -1.0f;
        }
        r_ = r;
        return true;
    }

    bool any(const Vector3& p) const {
        const __m128 px = _mm_set1_ps(p.x);
        const __m128 py = _mm_set1_ps(p.y);
        const __m128 pz = _mm_set1_ps(p.z);
        const __m128 r = _mm_set1_ps(r_);
        // No early way out: a branch a row costs more than the rows (few).
        __m128 any_near = _mm_setzero_ps();
        for (std::size_t i = 0; i < 4 * rows_; i += 4) {
            const __m128 dx = _mm_sub_ps(px, _mm_load_ps(cx_ + i));
            const __m128 dy = _mm_sub_ps(py, _mm_load_ps(cy_ + i));
            const __m128 dz = _mm_sub_ps(pz, _mm_load_ps(cz_ + i));
            const __m128 length_squared =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, _mm_load_ps(nx_ + i)),
                                                       _mm_mul_ps(dy, _mm_load_ps(ny_ + i))),
                                            _mm_mul_ps(dz, _mm_load_ps(nz_ + i)));
            any_near = _mm_or_ps(any_near, _mm_and_ps(_mm_cmplt_ps(length_squared, _mm_load_ps(reach_squared_ + i)),
                                                      _mm_cmplt_ps(along, r)));
        }
        return _mm_movemask_ps(any_near) != 0;
    }

private:
    alignas(16) float cx_[capacity];
    alignas(16) float cy_[capacity];
    alignas(16) float cz_[capacity];
    alignas(16) float nx_[capacity];
    alignas(16) float ny_[capacity];
    alignas(16) float nz_[capacity];
    alignas(16) float reach_squared_[capacity];
    float r_ = 0.0f;
    std::size_t rows_ = 0;
};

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
    // Only a started container counts: a second stop took the count below
    // zero, and the last instance no longer cleared the disks.
    if (particles.context != &world_) return;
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
    // What the loop reads but never writes is copied into locals first: the
    // particles' float stores could otherwise alias the world's floats (and
    // t and dt) and force them to be read again for every particle. The
    // disks are copied onto the stack, since a collision effect spawned in
    // the loop may start another instance of this effect.
    const float r = world_.response.radius;
    DiskOverlaps disks;
    const bool packed = disks.pack(world_.shapes(), r);
    const MiniPhysicsResponse& response = world_.response;
    const Vector3 gravity = world_.gravity;
    const Vector3 gravity_step = world_.gravity_step;
    const float retention = response.velocity_retention;
    const float elasticity = response.elasticity;
    const float min_velocity_squared = response.min_velocity_squared;
    const float max_bounce = response.max_bounce;
    const float fade_out_time = parameters_.response.fade_out_time;
    const bool collision_effect = !response.collision_effect.empty();
    const bool normal_align = effect_.normal_align();
    const float now = t;
    const float step = dt;
    bool moved = false;
    for (Particle& p : particles.particles) {
        if (p.bounce_count == resting) continue;
        moved = true;
        float s = 1.0f;
        if (p.velocity_scaler != nullptr) p.velocity_scaler->evaluate(now, &s);
        p.world_position = p.world_position + p.velocity * (step * s);
        p.velocity = (p.velocity + gravity_step) * retention;
        if (packed ? disks.any(p.world_position) : world_.overlaps(p.world_position, r)) {
            const Vector3 before = p.world_position;
            Vector3 contact_normal;
            if (world_.bounce(p.world_position, r, p.velocity, &contact_normal)) {
                // In double: a fast particle's energy passes the float
                // range, and inf / inf would make the velocity NaN.
                const Vector3& v = p.velocity;
                const double energy =
                    0.5 * (static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                           static_cast<double>(v.z) * v.z);
                const Vector3 lift = p.world_position - before;
                const double kept = std::max(
                    (energy + static_cast<double>(lift.x) * gravity.x + static_cast<double>(lift.y) * gravity.y +
                     static_cast<double>(lift.z) * gravity.z) *
                        elasticity,
                    0.0);
                p.velocity = p.velocity * (energy > 0.0 ? static_cast<float>(std::sqrt(kept / energy)) : 0.0f);
                ++p.bounce_count;
                if (kept < min_velocity_squared || static_cast<float>(p.bounce_count) > max_bounce) {
                    p.bounce_count = resting;
                    p.end_time = std::min(p.end_time, now + fade_out_time);
                }
                // The effect's making may run scripts that stop this instance.
                if (collision_effect && !particles.ended)
                    world_.spawn_collision_effect(p.world_position, p.velocity, contact_normal);
            }
        }
        if (normal_align) p.normal = p.velocity.normalized();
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

void DeflectionUpdater::start(ParticleContainer& particles, const float&, const Vector3&) {
    particles.context = this;
    if (++instance_count_ != 1) return;
    system_ = std::make_unique<DeflectionParticleSystem>();
    system_->settings = settings_;
    system_->normal_align = effect_.normal_align();
    if (effect_.has_gravity()) system_->settings.acceleration = system_->settings.acceleration + effect_.gravity();
}

void DeflectionUpdater::stop(ParticleContainer& particles) {
    // Only a started container counts: a second stop took the count below
    // zero (the next first start made no system), or ended the system under
    // the instances still running.
    if (particles.context != this) return;
    particles.context = nullptr;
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
