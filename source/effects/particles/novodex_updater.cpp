#include "effects/particles/novodex_updater.h"

#include "effects/effect.h"
#include "physics/effects/novodex_interface.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_node.h"

namespace kvr::EffectClasses {

using script::interned;

NovodexUpdater::NovodexUpdater(ParticleEffect& effect) : ParticleUpdater(effect) {}
NovodexUpdater::~NovodexUpdater() = default;

void NovodexUpdater::load(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() != interned<"novodex">()) continue;
        settings_.read(child);
        settings_.read_sample(child);
        child.read_bool(settings_.hardware, interned<"hardware">());
    }
    if (!novodex::hardware_active()) settings_.hardware = false;
}

void NovodexUpdater::start(ParticleContainer&, const float&, const Vector3&) {
    if (++instance_count_ == 1) {
        const NovodexInterface* novodex = NovodexInterface::instance();
        world_ = std::make_unique<NovodexParticleWorld>(settings_.hardware && novodex != nullptr &&
                                                        novodex->hardware_found());
        world_->set_parameters(settings_);
        world_->slot_mask = settings_.slot_mask;
        world_->mirror_radius = settings_.mirror_radius;
        world_->dynamic = settings_.dynamic;
        world_->align_to_velocity = effect_.normal_align();
    }
    if (world_) world_->sample_pending = true;
}

void NovodexUpdater::stop(ParticleContainer& particles) {
    if (instance_count_ <= 0) return;
    if (--instance_count_ == 0) {
        if (stepping_)
            stopped_world_ = std::move(world_);
        else
            world_.reset();
    } else if (world_) {
        world_->release_particles(&particles);
    }
}

void NovodexUpdater::init_particle(ParticleContainer& particles, Particle& particle, const Matrix4& spawn,
                                   const float&) {
    particle.world_position = Vector3::transform(particle.world_position, spawn);
    particle.velocity = rotate_by(particle.velocity, spawn);
    if (!world_) return;
    ParticleRecord record;
    record.position = &particle.world_position;
    record.velocity = &particle.velocity;
    record.normal = &particle.normal;
    record.rotation = &particle.orientation;
    record.birth = &particle.start_time;
    record.death = &particle.end_time;
    record.owner = &particles;
    world_->add_particle(record);
}

void NovodexUpdater::update(ParticleContainer&, const float&, const float&, const Matrix4&) {
    const std::int32_t frame = TimerManager::instance().frame_number;
    if (frame == last_frame_ || !world_ || stepping_) return;
    stepping_ = true;
    // Unwound however the step ends.
    struct Stepped {
        NovodexUpdater& updater;
        ~Stepped() {
            updater.stepping_ = false;
            updater.stopped_world_.reset();
        }
    } stepped{*this};
    world_->update();
    last_frame_ = frame;
}

bool NovodexUpdater::is_finished() {
    const NovodexInterface* novodex = NovodexInterface::instance();
    return novodex != nullptr && novodex->failed();
}

void add_novodex_updater() {
    add_particle_updater(interned<"novodex">(), [](ParticleEffect& effect) {
        return std::unique_ptr<ParticleUpdater>(std::make_unique<NovodexUpdater>(effect));
    });
}

}  // namespace kvr::EffectClasses
