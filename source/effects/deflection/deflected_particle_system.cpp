#include "effects/deflection/deflected_particle_system.h"

#include <algorithm>
#include <functional>
#include <string>

#include "animation/controller.h"
#include "effects/particles/particle_effect.h"
#include "physics/physic.h"
#include "physics/raycast.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"

namespace kvr {

using script::interned;

namespace {

bool later_start(const DeflectionParticleSystem::Record& a, const DeflectionParticleSystem::Record& b) {
    return a.start > b.start;
}

// Walks the particle's kept ids of one store after offering it the store's
// next candidate: ids no longer in use leave, the weakest leaves when more
// than `keep` remain. Answers the sum of the pushes, or only the strongest.
Vector3 feel(DeflectorStore& store, std::vector<std::int32_t>& ids, std::int32_t keep, const Vector3& p,
             std::int32_t own, bool strongest_only) {
    const std::int32_t candidate = store.next_candidate();
    if (candidate != own && std::find(ids.begin(), ids.end(), candidate) == ids.end()) ids.push_back(candidate);
    Vector3 sum;
    Vector3 strongest;
    float strongest_size = -1.0f;
    std::size_t weakest = 0;
    float weakest_size = 0.0f;
    bool any = false;
    for (std::size_t i = 0; i < ids.size();) {
        if (!store.contains(ids[i])) {
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const Vector3 a = store.get(ids[i]).acceleration(p);
        const float size = a.length_squared();
        sum = sum + a;
        if (size > strongest_size) {
            strongest_size = size;
            strongest = a;
        }
        if (!any || size < weakest_size) {
            weakest = i;
            weakest_size = size;
            any = true;
        }
        ++i;
    }
    // A count below 0 from the file keeps nothing (and removes nothing from
    // an empty list).
    if (!ids.empty() && static_cast<std::int32_t>(ids.size()) > keep)
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(weakest));
    return strongest_only ? strongest : sum;
}

}  // namespace

DeflectionParticleSettings::DeflectionParticleSettings() {
    internal_deflector.shape = DeflectorShape::sphere;
    internal_deflector.g_distance = 200.0f;
}

void DeflectionParticleSettings::load(const XMLNode& element) {
    if (float damp = 0.0f; element.read_float(damp, interned<"velocity_damp">())) velocity_keep = 1.0f - damp;
    element.read_int(max_particles, interned<"max_particles">());
    element.read_vector3(acceleration, interned<"acceleration">());
    element.read_int(global_deflectors, interned<"global_deflectors">());
    element.read_int(internal_deflectors, interned<"internal_deflectors">());
    element.read_int(sampled_deflectors, interned<"sampled_deflectors">());
    element.read_float(fade_out_time, interned<"fade_out_time">());
    element.read_bool(internal_deflection, interned<"internal_deflection">());
    if (element.read_float(internal_deflector.g_distance, interned<"internal_g_distance">()))
        internal_deflector.max_g = 2.0f;
    element.read_float(internal_deflector.max_g, interned<"internal_max_g">());
    if (const std::string* falloff = element.find_parameter(interned<"internal_falloff">(), nullptr)) {
        if (*falloff == "constant") internal_deflector.falloff = DeflectorFalloff::constant;
        else if (*falloff == "linear") internal_deflector.falloff = DeflectorFalloff::linear;
        else if (*falloff == "quadratic") internal_deflector.falloff = DeflectorFalloff::quadratic;
    }
    element.read_bool(sample, interned<"sample">());
    element.read_float(ray_backstep, interned<"ray_backstep">());
    element.read_float(ray_length, interned<"ray_length">());
    if (element.read_float(sphere_cast_radius, interned<"sphere_cast_radius">())) sphere_cast = true;
    static const std::string no_text;
    slot_mask = SlotMask::parse(*element.find_parameter(interned<"slot_mask">(), &no_text), SlotMask::all());
    if (float period = 0.0f; element.read_float(period, interned<"sample_period">()) && period > 0.0f)
        sample_period = period;
    element.read_float(disk_radius, interned<"disk_radius">());
    element.read_float(g_distance, interned<"g_distance">());
    element.read_float(max_g, interned<"max_g">());
    element.read_float(sustain, interned<"sustain">());
    element.read_float(decay, interned<"decay">());
}

DeflectionParticleSystem::DeflectionParticleSystem() = default;
DeflectionParticleSystem::~DeflectionParticleSystem() = default;

void DeflectionParticleSystem::add_particle(Particle& particle) {
    Record record;
    record.particle = &particle;
    record.start = clock_ + particle.start_time;
    record.end = clock_ + particle.end_time;
    pending_.push_back(std::move(record));
    std::push_heap(pending_.begin(), pending_.end(), later_start);
}

void DeflectionParticleSystem::step(float dt) {
    if (dt == 0.0f) return;
    clock_ += dt;
    internal_store_.update(dt);
    sampled_store_.update(dt);
    const auto cap = static_cast<std::size_t>(std::max(settings.max_particles, 0));
    while (active_.size() > cap) {
        retire(active_.back());
        active_.pop_back();
    }
    while (!pending_.empty() && clock_ > pending_.front().start) {
        std::pop_heap(pending_.begin(), pending_.end(), later_start);
        Record record = std::move(pending_.back());
        pending_.pop_back();
        if (active_.size() > 2 * cap) {
            fade_out(record);
            continue;
        }
        if (settings.internal_deflection) {
            Deflector own = settings.internal_deflector;
            own.position = record.particle->world_position;
            record.own_deflector = internal_store_.add(own);
        }
        active_.push_front(std::move(record));
    }
    for (std::size_t i = 0; i < active_.size();) {
        if (clock_ > active_[i].end) {
            std::swap(active_[i], active_.back());
            retire(active_.back());
            active_.pop_back();
            continue;
        }
        deflect(active_[i], dt);
        ++i;
    }
    if (settings.sample && !active_.empty()) {
        sample_accumulator_ -= 30.0f * dt;
        // A file's tiny period would cast without end (past float precision
        // the budget never grows back): a step casts at most a second's worth
        // of one cast a thirtieth and forgets the rest of its debt.
        for (std::int32_t casts = 0; sample_accumulator_ < 0.0f; ++casts) {
            if (casts == most_samples_per_step) {
                sample_accumulator_ = 0.0f;
                break;
            }
            sample_cursor_ = (sample_cursor_ + 1) % static_cast<std::int32_t>(active_.size());
            sample(active_[static_cast<std::size_t>(sample_cursor_)]);
            sample_accumulator_ += settings.sample_period;
        }
    }
}

void DeflectionParticleSystem::release_particles(const ParticleContainer& particles) {
    const std::less<const Particle*> before;
    const Particle* const first = particles.particles.data();
    const Particle* const end = first + particles.particles.size();
    const auto inside = [&](const Record& record) {
        return !before(record.particle, first) && before(record.particle, end);
    };
    for (auto it = active_.begin(); it != active_.end();) {
        if (!inside(*it)) {
            ++it;
            continue;
        }
        internal_store_.remove(it->own_deflector);
        it = active_.erase(it);
    }
    if (std::erase_if(pending_, inside) != 0) std::make_heap(pending_.begin(), pending_.end(), later_start);
}

void DeflectionParticleSystem::retire(Record& record) {
    fade_out(record);
    internal_store_.remove(record.own_deflector);
}

void DeflectionParticleSystem::fade_out(Record& record) {
    Particle& particle = *record.particle;
    const float f = settings.fade_out_time;
    if (f == 0.0f) {
        record.end = 0.0f;
        particle.end_time = 0.0f;
        return;
    }
    if (clock_ + f > record.end) return;
    const float shift = clock_ + f - record.end;
    record.start += shift;
    record.end += shift;
    particle.start_time += shift;
    particle.end_time += shift;
}

void DeflectionParticleSystem::deflect(Record& record, float dt) {
    Particle& particle = *record.particle;
    float s = 1.0f;
    if (particle.velocity_scaler != nullptr) particle.velocity_scaler->evaluate(clock_ - record.start, &s);
    const float k = s * dt;
    const Vector3& p = particle.world_position;
    Vector3 a = settings.acceleration;
    a = a + feel(DeflectorStore::global(), record.global_ids, settings.global_deflectors, p, -1, false);
    if (settings.internal_deflection)
        a = a + feel(internal_store_, record.internal_ids, settings.internal_deflectors, p, record.own_deflector,
                     false);
    if (settings.sample)
        a = a + feel(sampled_store_, record.sampled_ids, settings.sampled_deflectors, p, -1, true);
    particle.velocity = (particle.velocity + a * k) * settings.velocity_keep;
    particle.world_position = particle.world_position + particle.velocity * k;
    if (normal_align) particle.normal = particle.velocity.normalized();
    if (record.own_deflector != -1) {
        if (internal_store_.contains(record.own_deflector))
            internal_store_.get(record.own_deflector).position = particle.world_position;
        else
            record.own_deflector = -1;
    }
}

void DeflectionParticleSystem::sample(Record& record) {
    const Particle& particle = *record.particle;
    const Vector3 d = (particle.velocity + settings.acceleration * 0.1f).normalized();
    if (d == Vector3()) return;
    RaycastParameters cast;
    cast.slot_mask = settings.slot_mask;
    if (settings.sphere_cast) cast.sphere_cast_radius = settings.sphere_cast_radius;
    cast.set_ray(particle.world_position - d * settings.ray_backstep, particle.world_position + d * settings.ray_length);
    cast.mode = RaycastParameters::straight;
    ++sample_count_;
    const RaycastHit hit = cast.cast();
    if (!hit.hit) return;
    Deflector disk;
    disk.shape = DeflectorShape::disk;
    disk.position = hit.position;
    disk.normal = hit.normal;
    // A hit without a body has no bounding radius: the disk keeps its own.
    disk.radius = hit.physic != nullptr ? std::min(settings.disk_radius, hit.physic->bounding_radius())
                                        : settings.disk_radius;
    disk.falloff = DeflectorFalloff::linear;
    disk.g_distance = settings.g_distance;
    disk.max_g = settings.max_g;
    const std::int32_t id = sampled_store_.add(disk);
    sampled_store_.set_timing(id, settings.sustain, settings.decay);
    record.sampled_ids.push_back(id);
}

}  // namespace kvr
