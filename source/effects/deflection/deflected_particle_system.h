// The deflected particle system: one simulation shared by every running
// instance of a particle effect with a `deflection` child. It moves the
// particles handed to it in world space under a constant acceleration and
// the pushes of three deflector stores (deflector.h): the global one of
// the scripts, its internal one (each moving particle carries a deflector
// of its own, so the particles push each other apart) and its sampled one
// (disks placed where rays cast along the particles' paths meet the level).
//
// A particle waits in `pending` until the system's clock passes its start,
// then moves in `active` (newest first) until its end; past max_particles
// the oldest are retired (their lives moved to end fade_out_time from now),
// past twice that new ones are faded out without moving. Each particle
// keeps a few deflectors of each store (global_deflectors, ...), takes one
// new candidate per store and step and drops the weakest when over.
//
// The system keeps pointers to the particles, not the particles:
// release_particles drops every record of a container that stops while
// the system runs on. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "effects/deflection/deflector.h"
#include "physics/slot_mask.h"
#include "utility/math/math_types.h"

namespace kvr {

class XMLNode;
struct Particle;
struct ParticleContainer;

struct DeflectionParticleSettings {
    DeflectionParticleSettings();

    // The `deflection` element's attributes; absent ones keep their values
    // (but slot_mask, which is all slots when absent). A sample_period that
    // is not above 0 is refused: the sampling budget would never be paid.
    void load(const XMLNode& element);

    bool internal_deflection = false;
    Deflector internal_deflector;
    std::int32_t max_particles = 200;
    Vector3 acceleration;
    float velocity_keep = 0.9f;
    std::int32_t global_deflectors = 3;
    std::int32_t internal_deflectors = 5;
    std::int32_t sampled_deflectors = 3;
    float fade_out_time = 0.5f;
    bool sample = true;
    float ray_backstep = 100.0f;
    float ray_length = 700.0f;
    bool sphere_cast = false;
    float sphere_cast_radius = 10.0f;
    SlotMask slot_mask = SlotMask::all();
    // Thirtieths of a second per sampling cast.
    float sample_period = 5.0f;
    float disk_radius = 150.0f;
    float g_distance = 50.0f;
    float max_g = 2.0f;
    float sustain = 0.0f;
    float decay = 5.0f;
};

class DeflectionParticleSystem {
public:
    // The most sampling casts one step makes, whatever the period.
    static constexpr std::int32_t most_samples_per_step = 30;

    struct Record {
        Particle* particle = nullptr;
        float start = 0.0f;
        float end = 0.0f;
        std::int32_t own_deflector = -1;
        std::vector<std::int32_t> global_ids;
        std::vector<std::int32_t> internal_ids;
        std::vector<std::int32_t> sampled_ids;
    };

    DeflectionParticleSystem();
    DeflectionParticleSystem(const DeflectionParticleSystem&) = delete;
    DeflectionParticleSystem& operator=(const DeflectionParticleSystem&) = delete;
    ~DeflectionParticleSystem();

    // The particle is already in world space; it waits until its start.
    void add_particle(Particle& particle);
    // One step of dt seconds; nothing at all for 0.
    void step(float dt);
    // Forgets every particle of the container, with its own deflector.
    void release_particles(const ParticleContainer& particles);

    DeflectionParticleSettings settings;
    bool normal_align = false;

    DeflectorStore& internal_store() { return internal_store_; }
    DeflectorStore& sampled_store() { return sampled_store_; }
    const std::deque<Record>& active() const { return active_; }
    std::size_t pending_count() const { return pending_.size(); }
    float clock() const { return clock_; }
    // Casts made so far.
    std::int64_t sample_count() const { return sample_count_; }

private:
    void retire(Record& record);
    void fade_out(Record& record);
    void deflect(Record& record, float dt);
    void sample(Record& record);

    DeflectorStore internal_store_{DeflectorCategory::internal};
    DeflectorStore sampled_store_{DeflectorCategory::sampled};
    // A min-heap by start.
    std::vector<Record> pending_;
    std::deque<Record> active_;
    float sample_accumulator_ = 0.0f;
    std::int32_t sample_cursor_ = 0;
    float clock_ = 0.0f;
    std::int64_t sample_count_ = 0;
};

}  // namespace kvr
