#include "effects/particles/particle_updaters.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>

#include "animation/step_bezier_controllers.h"
#include "animation/value_controllers.h"
#include "effects/effect_handlers.h"
#include "effects/particles/particle_effect.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/xml_node.h"

namespace kvr::EffectClasses {

using script::idstring;
using script::interned;

namespace {

Vector3 rotate_transposed(const Vector3& d, const Matrix4& m) {
    return {d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2], d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2],
            d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2]};
}

Vector3 place(const Vector3& p, const Matrix4& m, bool align) {
    if (align) return Vector3::transform(p, m);
    return {p.x + m.m[3][0], p.y + m.m[3][1], p.z + m.m[3][2]};
}

float scale_of(const Particle& p, float t) {
    float s = 1.0f;
    if (p.velocity_scaler != nullptr) p.velocity_scaler->evaluate(t, &s);
    return s;
}

void normal_from_velocity(Particle& p, const Matrix4& m, bool align) {
    p.normal = (align ? rotate_by(p.velocity, m) : p.velocity).normalized();
}

// A particle moved with its velocity scaler, placed by the translation.
[[gnu::noinline]] void move_scaled(Particle& p, float now, float step, const Vector3& g, const Matrix4& m) {
    const float s = scale_of(p, now);
    p.position = p.position + p.velocity * (s * step);
    p.velocity = p.velocity + g * s;
    p.world_position = place(p.position, m, false);
}

// Every active particle of [first, end) moved by its velocity and g and
// placed by m's translation: neither align nor normal_align. A particle
// without a scaler goes three lanes at a time. Each vector is read and
// written as four floats, the fourth the next field's first: a store's
// fourth lane lands on the field the next store writes whole, and the
// velocity's carries the normal's x through an addition of -0, which
// leaves every float as it was. The same operations as the general loop
// in the same order, so the same floats.
void move_placed(Particle* first, Particle* end, float now, float step, const Vector3& g, const Matrix4& m) {
    static_assert(offsetof(Particle, world_position) == offsetof(Particle, position) + 12 &&
                  offsetof(Particle, velocity) == offsetof(Particle, world_position) + 12 &&
                  offsetof(Particle, normal) == offsetof(Particle, velocity) + 12);
    const __m128 steps = _mm_set1_ps(step);
    const __m128 pull = _mm_set_ps(-0.0f, g.z, g.y, g.x);
    const __m128 translation = _mm_set_ps(0.0f, m.m[3][2], m.m[3][1], m.m[3][0]);
    for (Particle* p = first; p != end; ++p) {
        if (!p->active(now)) continue;
        if (p->velocity_scaler != nullptr) {
            move_scaled(*p, now, step, g, m);
            continue;
        }
        float* const words = &p->position.x;
        const __m128 velocity = _mm_loadu_ps(&p->velocity.x);
        const __m128 position = _mm_add_ps(_mm_loadu_ps(words), _mm_mul_ps(velocity, steps));
        _mm_storeu_ps(words, position);
        _mm_storeu_ps(&p->world_position.x, _mm_add_ps(position, translation));
        _mm_storeu_ps(&p->velocity.x, _mm_add_ps(velocity, pull));
    }
}

std::map<idstring, ParticleUpdaterMaker>& joined_updaters() {
    static std::map<idstring, ParticleUpdaterMaker> makers;
    return makers;
}

bool has_child(const XMLNode& element, idstring name) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() == name) return true;
    }
    return false;
}

}  // namespace

// --- Choosing.

void add_particle_updater(idstring child_name, ParticleUpdaterMaker maker) {
    joined_updaters()[child_name] = std::move(maker);
}

std::unique_ptr<ParticleUpdater> make_particle_updater(const XMLNode& element, ParticleEffect& effect) {
    const auto& joined = joined_updaters();
    for (const idstring child : {interned<"novodex">(), interned<"mini_physics">(), interned<"deflection">()}) {
        if (child == interned<"novodex">() && !effect_physics_enabled()) continue;
        const auto found = joined.find(child);
        if (found != joined.end() && has_child(element, child)) return found->second(effect);
    }
    if (element.has_parameter_id(interned<"position_program">()) ||
        element.has_parameter_id(interned<"gravity_program">()))
        return std::make_unique<CustomUpdater>(effect);
    if (has_child(element, interned<"velocity_controller">())) return std::make_unique<VelocityUpdater>(effect);
    return std::make_unique<EulerUpdater>(effect);
}

// --- Euler.

EulerUpdater::EulerUpdater(ParticleEffect& effect) : ParticleUpdater(effect) {
    if (effect.has_gravity()) gravity_ = effect.gravity();
}

void EulerUpdater::update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame) {
    update_stretch(particles, t, dt, frame, 0, particles.particles.size());
}

void EulerUpdater::update_stretch(ParticleContainer& particles, const float& t, const float& dt,
                                  const Matrix4& frame, std::size_t first, std::size_t end) {
    const bool align = effect_.align();
    const bool gravity_align = effect_.gravity_align();
    const bool normal_align = effect_.normal_align();
    Vector3 g = gravity_ * dt;
    if (gravity_align && !align) {
        g = rotate_by(g, frame);
    } else if (align && !gravity_align) {
        g = rotate_transposed(g, frame);
    }
    // Copies, not the references: the particles' float stores could alias
    // them and force a reload of each for every particle.
    const float now = t;
    const float step = dt;
    const Matrix4 m = frame;
    Particle* const stretch = particles.particles.data();
    end = std::min(end, particles.particles.size());
    if (!align && !normal_align) {
        move_placed(stretch + first, stretch + std::max(first, end), now, step, g, m);
        return;
    }
    for (std::size_t i = first; i < end; ++i) {
        Particle& p = stretch[i];
        if (!p.active(now)) continue;
        const float s = scale_of(p, now);
        p.position = p.position + p.velocity * (s * step);
        p.velocity = p.velocity + g * s;
        p.world_position = place(p.position, m, align);
        if (normal_align) normal_from_velocity(p, m, align);
    }
}

// --- Velocity curves.

VelocityUpdater::VelocityUpdater(ParticleEffect& effect) : ParticleUpdater(effect) {}
VelocityUpdater::~VelocityUpdater() = default;

void VelocityUpdater::load(const XMLNode& element) {
    const XMLNode* controller = nullptr;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() == interned<"velocity_controller">()) {
            controller = *it;
            break;
        }
    }
    if (controller == nullptr) return;
    // Every frame runs each curve over its range: the ranges together are
    // bounded as one selection is (past it, the rest is told and left out).
    std::int64_t selected = 0;
    for (auto it = controller->children_begin(XMLNode::element); it != controller->children_end(); ++it) {
        const XMLNode& entry = **it;
        if (entry.name_id() != interned<"assign_particle">()) continue;
        Assignment assignment;
        ParticleRange range;
        read_particle_range(entry, range);
        assignment.first = range.first;
        assignment.end = range.first == range.end ? range.first + 1 : range.end;
        selected += std::max<std::int64_t>(assignment.end - assignment.first, 0);
        if (selected > ParticleEffect::max_particles) {
            script::warn("Effects",
                         "the velocity curves select more than " +
                             std::to_string(ParticleEffect::max_particles) +
                             " particles in all; the rest are left out",
                         entry.location_text());
            return;
        }
        const std::string* interpolation = entry.find_parameter(interned<"interpolation">(), nullptr);
        const auto add_keys = [&entry](auto& keyed) {
            for (auto key = entry.children_begin(XMLNode::element); key != entry.children_end(); ++key) {
                if ((*key)->name_id() != interned<"key">()) continue;
                float t = 0.0f;
                Vector3 v;
                (*key)->read_float(t, interned<"t">());
                (*key)->read_vector3(v, interned<"v">());
                keyed.set_key(t, v);
            }
        };
        if (interpolation != nullptr && *interpolation == "linear") {
            auto linear = std::make_unique<LinearVector3Controller>();
            add_keys(*linear);
            assignment.velocity = std::move(linear);
        } else {
            auto step = std::make_unique<StepVector3Controller>();
            add_keys(*step);
            assignment.velocity = std::move(step);
        }
        assignments_.push_back(std::move(assignment));
    }
}

void VelocityUpdater::update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame) {
    const bool align = effect_.align();
    const bool normal_align = effect_.normal_align();
    for (const Assignment& assignment : assignments_) {
        if (assignment.first < 0 || assignment.first >= assignment.end || assignment.end > particles.count) continue;
        for (std::int64_t i = assignment.first; i < assignment.end; ++i) {
            Particle& p = particles.particles[static_cast<std::size_t>(i)];
            const float u = t / (p.end_time - p.start_time);
            assignment.velocity->evaluate(u, &p.velocity);
            const float s = scale_of(p, t);
            p.position = p.position + p.velocity * (s * dt);
            p.world_position = place(p.position, frame, align);
            if (normal_align) normal_from_velocity(p, frame, align);
        }
    }
}

// --- Expressions.

ParticleExpressionContext::ParticleExpressionContext() {
    const char* const names[variable_count] = {"t", "position", "gravity", "velocity", "normal"};
    for (int v = 0; v < variable_count; ++v) index[v] = expression.add_variable(names[v], Vector3{});
}

ParticleExpressionContext& ParticleExpressionContext::instance() {
    static ParticleExpressionContext context;
    return context;
}

void CustomUpdater::load(const XMLNode& element) {
    Expression& expression = ParticleExpressionContext::instance().expression;
    const std::string source = element.source_file();
    const std::string* position = element.find_parameter(interned<"position_program">(), nullptr);
    const std::string* gravity = element.find_parameter(interned<"gravity_program">(), nullptr);
    expression.compile(position != nullptr ? *position : "position + velocity * t", source, element.line(),
                       position_program_);
    expression.compile(gravity != nullptr ? *gravity : "gravity * (t * t)", source, element.line(), gravity_program_);
}

void CustomUpdater::update(ParticleContainer& particles, const float& t, const float&, const Matrix4& frame) {
    ParticleExpressionContext& context = ParticleExpressionContext::instance();
    Expression& expression = context.expression;
    const bool has_gravity = effect_.has_gravity();
    const bool align = effect_.align();
    if (has_gravity) {
        expression.variable(context.index[ParticleExpressionContext::gravity]) =
            effect_.gravity_align() ? rotate_by(effect_.gravity(), frame) : effect_.gravity();
    }
    Vector3& age = expression.variable(context.index[ParticleExpressionContext::t]);
    Vector3& position = expression.variable(context.index[ParticleExpressionContext::position]);
    Vector3& velocity = expression.variable(context.index[ParticleExpressionContext::velocity]);
    Vector3& normal = expression.variable(context.index[ParticleExpressionContext::normal]);
    for (Particle& p : particles.particles) {
        if (!p.active(t)) continue;
        const float a = t - p.start_time;
        age = {a, a, a};
        position = p.position;
        velocity = p.velocity;
        normal = p.normal;
        p.world_position = place(expression.value(position_program_), frame, align);
        if (has_gravity) p.world_position = p.world_position + expression.value(gravity_program_);
    }
}

}  // namespace kvr::EffectClasses
