#include "physics/effects/novodex_fluid.h"

#include <algorithm>
#include <cstring>

#include "physics/body_query.h"
#include "physics/body_template.h"
#include "physics/effects/fluid_definition.h"
#include "physics/effects/novodex_interface.h"
#include "physics/effects/novodex_scenes.h"
#include "physics/physic.h"
#include "physics/physics_units.h"
#include "script/interned_name.h"

namespace kvr {

namespace {

// Each component in [-1, 1]: the first draw gives y, the second x, the
// third z.
Vector3 random_vector() {
    Vector3 r;
    r.y = (static_cast<float>(novodex::draw()) / 32767.0f - 0.5f) * 2.0f;
    r.x = (static_cast<float>(novodex::draw()) / 32767.0f - 0.5f) * 2.0f;
    r.z = (static_cast<float>(novodex::draw()) / 32767.0f - 0.5f) * 2.0f;
    return r;
}

Vector3 scaled(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

Vector3 rotate(const Vector3& d, const Matrix4& m) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

}  // namespace

void SampleFluidCollector::collect(Body* body) {
    const std::uint32_t flags = body->parameters().flags;
    if ((flags & body_flags::novodex_disabled) != 0) return;
    if (collide_as_ray_) {
        if (body->ray_mode() != script::interned<"block">()) return;
    } else if ((flags & body_flags::no_collision) != 0 && (flags & body_flags::novodex_exclusive) == 0) {
        return;
    }
    if (body->surface_area() < min_area_) return;
    const bool moving = dynamic_ && !body->is_fixed();
    scene_.mirror_body(*body, moving ? NovodexMirrorScene::kinematic_copy : NovodexMirrorScene::static_copy);
}

NovodexFluid::NovodexFluid(const FluidDefinition& definition) : definition_(definition) {
    NovodexInterface* novodex = NovodexInterface::instance();
    if (novodex == nullptr) return;
    const bool shared = definition.hardware && novodex->hardware_found() && !novodex->switches.hardware;
    scene_ = shared ? novodex->hardware_fluid_scene() : novodex->software_fluid_scene();
    if (scene_ == nullptr) return;
    scene_->fetch_results();
    scene_->scene()->set_gravity(definition.gravity * physics_scale);
    fluid_ = scene_->scene()->create_fluid(definition.fluid);
}

NovodexFluid::~NovodexFluid() { release(); }

bool NovodexFluid::ready() {
    if (scene_ == nullptr || fluid_ == nullptr) return false;
    scene_->fetch_results();
    return true;
}

void NovodexFluid::sample(const Vector3& position) {
    if (!ready()) return;
    BodyQuery query;
    query.set_sphere_bounds(position, definition_.sample.mirror_radius);
    query.level_bodies = true;
    SampleFluidCollector collector(*scene_, definition_.sample.dynamic, definition_.sample.collide_as_ray,
                                   definition_.sample.min_area);
    query.collect_sorted_bodies(collector);
    scene_->bake_static_triangles();
}

void NovodexFluid::spawn(const Matrix4& spawn) {
    if (!ready()) return;
    for (const FluidDefinition::Particles& burst : definition_.bursts) {
        // The fluid takes no more than it holds: a larger count is no work.
        const std::int64_t count = std::min<std::int64_t>(burst.num, definition_.fluid.max_particles);
        for (std::int64_t i = 0; i < count; ++i) {
            Vector3 position = burst.position;
            if (!(burst.random_position == Vector3{})) position = position + scaled(burst.random_position, random_vector());
            Vector3 velocity = burst.velocity;
            if (!(burst.random_velocity == Vector3{})) velocity = velocity + scaled(burst.random_velocity, random_vector());
            add_particle(Vector3::transform(position, spawn), rotate(velocity, spawn));
        }
    }
    for (const FluidDefinition::Emitter& emitter : definition_.emitters) {
        if (emitters_.size() >= max_emitters) {
            fluid_->release_emitter(emitters_.front());
            emitters_.erase(emitters_.begin());
        }
        effect_kit::EmitterDesc desc = emitter.desc;
        desc.relative_pose = spawn;
        const Vector3 at = Vector3::transform(emitter.position, spawn) * physics_scale;
        desc.relative_pose.m[3][0] = at.x;
        desc.relative_pose.m[3][1] = at.y;
        desc.relative_pose.m[3][2] = at.z;
        desc.particle_lifetime = definition_.particle_life_time;
        if (effect_kit::Emitter* made = fluid_->create_emitter(desc)) emitters_.push_back(made);
    }
}

void NovodexFluid::add_particle(const Vector3& position, const Vector3& velocity) {
    if (!ready()) return;
    const Vector3 p = position * physics_scale;
    const Vector3 v = velocity * physics_scale;
    const float life = definition_.particle_life_time;
    fluid_->add_particles({1, &p, &v, &life});
}

void NovodexFluid::update_buffer() {
    if (!ready()) return;
    if (particles_ && static_cast<double>(count_) <= 0.8 * capacity_) return;
    const std::int32_t capacity = particles_ ? capacity_ * 2 + 50 : 50;
    auto grown = std::make_unique<FluidParticle[]>(static_cast<std::size_t>(capacity));
    if (particles_) {
        std::copy_n(particles_.get(), capacity_, grown.get());
    } else {
        count_ = 0;
    }
    effect_kit::FluidWriteBuffers buffers;
    buffers.capacity = static_cast<std::uint32_t>(capacity);
    buffers.stride = sizeof(FluidParticle);
    buffers.positions = &grown[0].position;
    buffers.velocities = &grown[0].velocity;
    buffers.lives = &grown[0].life;
    buffers.densities = &grown[0].density;
    buffers.count = &count_;
    fluid_->set_particle_write_buffers(buffers);
    particles_ = std::move(grown);
    capacity_ = capacity;
}

void NovodexFluid::add_test_emitter(const Vector3& position) {
    if (!ready()) return;
    effect_kit::EmitterDesc desc;
    desc.dimension_x = 1.0f;
    desc.dimension_y = 1.0f;
    desc.velocity_magnitude = 1.0f;
    desc.max_particles = 100;
    desc.rate = 50.0f;
    desc.particle_lifetime = 2.0f;
    const Vector3 at = position * physics_scale;
    desc.relative_pose.m[3][0] = at.x;
    desc.relative_pose.m[3][1] = at.y;
    desc.relative_pose.m[3][2] = at.z;
    if (effect_kit::Emitter* made = fluid_->create_emitter(desc)) test_emitters_.push_back(made);
}

float NovodexFluid::particle_life_time() const { return definition_.particle_life_time; }

void NovodexFluid::release() {
    NovodexInterface* novodex = NovodexInterface::instance();
    if (scene_ != nullptr && novodex != nullptr && novodex->holds(scene_)) {
        scene_->fetch_results();
        if (fluid_ != nullptr) {
            for (effect_kit::Emitter* emitter : emitters_) fluid_->release_emitter(emitter);
            scene_->scene()->release_fluid(fluid_);
        }
        novodex->release_scene(scene_);
    }
    scene_ = nullptr;
    fluid_ = nullptr;
    particles_.reset();
    count_ = 0;
    capacity_ = 0;
    emitters_.clear();
    test_emitters_.clear();
}

}  // namespace kvr
