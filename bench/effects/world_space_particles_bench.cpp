// Particles moved in world space. The mini-physics frame: 10,000 particles
// of one effect under gravity bouncing off five disks of its collision
// world (elastic, undamped, never resting, so every frame does the same
// work), against a plain loop that moves the same particles and bounces
// them off the same disks with the same response (goal: at most 2.0 times
// the loop; BM_MiniPhysicsAgainstPlainLoop times the two alternately and
// prints the ratio). And one step of a deflected particle system holding 1,000 and
// 10,000 particles that push each other and feel three scripted
// deflectors, per particle (goal: linear).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/deflection/deflected_particle_system.h"
#include "effects/effect_manager.h"
#include "effects/particles/world_space_updaters.h"
#include "script/libraries/timer_manager.h"
#include "support/bench_engine.h"
#include "support/paired.h"
#include "xml/xml_parser.h"

namespace {

using namespace kvr;

constexpr std::int32_t particle_count = 10000;
constexpr float frame_step = 1.0f / 60.0f;
const Vector3 gravity{0.0f, 0.0f, -982.0f};

// Five floor disks side by side, as the world would have sampled them.
const Vector3 disk_centres[5] = {{-400, 0, 0}, {-200, 0, 0}, {0, 0, 0}, {200, 0, 0}, {400, 0, 0}};
constexpr float disk_radius = 150.0f;

void place(std::vector<Particle>& particles) {
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const float f = static_cast<float>(i % 100) / 100.0f;
        particles[i].world_position = {-450.0f + 900.0f * f, 0.0f, 20.0f + 300.0f * f};
        particles[i].velocity = {50.0f - 100.0f * f, 0.0f, 0.0f};
        particles[i].end_time = 1e9f;
        particles[i].bounce_count = 0;
    }
}

struct MiniPhysicsEffect : bench::BenchEngine<StartUpLibrary::effects> {
    MiniPhysicsEffect() {
        XMLParser document;
        document.parse_memory(
            "<particle_effect time='1000' num_particles='1' gravity='0 0 -982'>"
            "<mini_physics elasticity='1' velocity_damp='0' min_velocity='0' max_bounce='1000000000'/>"
            "<visualizer type='halo'><assign_particle index='0'/></visualizer></particle_effect>");
        effect = EffectClasses::ParticleEffect::parse(document.root, manager);
        updater = &dynamic_cast<EffectClasses::MiniPhysicsUpdater&>(
            static_cast<EffectClasses::ParticleEffect&>(*effect).updater());
        for (const Vector3& c : disk_centres) updater->world().add_disk(c, {0, 0, 1}, disk_radius);
    }
    EffectManager manager;
    std::unique_ptr<EffectClasses::EffectProducer> effect;
    EffectClasses::MiniPhysicsUpdater* updater = nullptr;
};

// The effect's updater over its particles, a frame at a time.
struct MiniPhysicsFrame {
    MiniPhysicsFrame() {
        place(particles.particles);
        fixture.updater->start(particles, 0.0f, {});
    }
    ~MiniPhysicsFrame() { fixture.updater->stop(particles); }
    void operator()() {
        ++TimerManager::instance().frame_number;
        t += frame_step;
        fixture.updater->update(particles, t, frame_step, Matrix4::identity());
        benchmark::DoNotOptimize(particles.particles.data());
    }
    MiniPhysicsEffect fixture;
    ParticleContainer particles{particle_count, particle_count};
    float t = 0.0f;
};

void BM_MiniPhysicsParticles(benchmark::State& state) {
    MiniPhysicsFrame frame;
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * particle_count);
}
BENCHMARK(BM_MiniPhysicsParticles)->Unit(benchmark::kMicrosecond);

// The same particles, disks and response in a plain loop.
struct PlainBounceFrame {
    PlainBounceFrame() { place(particles); }
    void operator()() {
        const Vector3 normal{0.0f, 0.0f, 1.0f};
        const Vector3 step = gravity * frame_step;
        for (Particle& p : particles) {
            p.world_position = p.world_position + p.velocity * frame_step;
            p.velocity = p.velocity + step;
            for (const Vector3& c : disk_centres) {
                const Vector3 d = p.world_position - c;
                if (!(d.length_squared() < disk_radius * disk_radius) || !(d.z < 0.0f)) continue;
                const Vector3 before = p.world_position;
                const float along = p.velocity.z;
                const Vector3 contact = along != 0.0f ? p.world_position - p.velocity * (d.z / along) : before;
                if ((contact - p.world_position).length_squared() < 100.0f) p.world_position = contact + normal * 10.0f;
                if (p.velocity.z < 0.0f) {
                    p.velocity.z = -p.velocity.z;
                    const float energy = 0.5f * p.velocity.length_squared();
                    const float kept = std::max(energy + Vector3::dot(p.world_position - before, gravity), 0.0f);
                    p.velocity = p.velocity * std::sqrt(kept / energy);
                    ++p.bounce_count;
                }
                break;
            }
        }
        benchmark::DoNotOptimize(particles.data());
    }
    std::vector<Particle> particles = std::vector<Particle>(particle_count);
};

void BM_PlainBounceLoop(benchmark::State& state) {
    PlainBounceFrame frame;
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * particle_count);
}
BENCHMARK(BM_PlainBounceLoop)->Unit(benchmark::kMicrosecond);

void BM_MiniPhysicsAgainstPlainLoop(benchmark::State& state) {
    MiniPhysicsFrame effect;
    PlainBounceFrame plain;
    kvr::bench::time_alternately(state, 4, effect, plain);
}
BENCHMARK(BM_MiniPhysicsAgainstPlainLoop)->Unit(benchmark::kMicrosecond);

// One step of a system holding n moving particles.
void BM_DeflectedParticles(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    DeflectorStore& global = DeflectorStore::global();
    global.clear();
    for (int i = 0; i < 3; ++i) {
        Deflector sphere;
        sphere.shape = DeflectorShape::sphere;
        sphere.position = {static_cast<float>(i) * 300.0f - 300.0f, 0.0f, 0.0f};
        global.add(sphere);
    }
    DeflectionParticleSystem system;
    system.settings.max_particles = static_cast<std::int32_t>(n);
    system.settings.internal_deflection = true;
    system.settings.sample = false;
    std::vector<Particle> particles(n);
    place(particles);
    for (Particle& p : particles) system.add_particle(p);
    system.step(frame_step);
    for (auto _ : state) {
        system.step(frame_step);
        benchmark::DoNotOptimize(particles.data());
    }
    global.clear();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    state.SetComplexityN(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_DeflectedParticles)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

}  // namespace
