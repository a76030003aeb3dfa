// The particle frame: 10,000 particles of one effect moved by the Euler
// updater and shown by the halo visualizer, their quads gathered in the
// effect manager's billboard group and written out as vertices, against a
// plain loop that integrates the same particles and writes the same
// camera-facing quads (goal: at most 2.0 times the loop;
// BM_ParticlesAgainstPlainLoop times the two alternately and prints the
// ratio). And starting and
// stopping 1,000 and 10,000 instances of a small effect (linear).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect_manager.h"
#include "effects/particles/particle_effect.h"
#include "render/model/billboard_group.h"
#include "render/render_device.h"
#include "script/libraries/timer.h"
#include "support/bench_engine.h"
#include "support/paired.h"

namespace {

using namespace kvr;

constexpr std::int32_t particle_count = 10000;
constexpr float frame_step = 1.0f / 60.0f;

struct Effects : bench::BenchEngine<StartUpLibrary::effects> {
    explicit Effects(const std::string& file) {
        data.write("data/effects/e_bench.xml", file);
        environment.camera = nullptr;
        manager.load("\\data\\effects\\");
    }
    EffectManager manager;
    Timer timer;
    EmptyRenderDevice empty;
};

const std::string fountain =
    "<effects><effect name='fountain'><particle_effect time='1000' num_particles='10000'"
    " velocity_min='-100 -100 200' velocity_max='100 100 400' gravity='0 0 -982'>"
    "<visualizer type='halo'><data image='spark' size='8'/><assign_particle range='0 10000'/></visualizer>"
    "</particle_effect></effect></effects>";

// The fountain spawned, each frame moved, rendered and written out.
struct EffectFrame {
    EffectFrame() {
        EffectSpawnParameters params;
        effects.manager.spawn_effect(script::idstring("fountain"), params, {}, 0.0f, every_viewport, nullptr,
                                     &effects.timer);
    }
    void operator()() {
        effects.timer.advance(frame_step);
        effects.manager.update();
        effects.manager.render(&effects.empty);
        BillboardGroup& group = *effects.manager.billboard_groups().at(0);
        group.geometry_producer()->write_vertices(vertices.data(), 0, 4 * group.drawn_quads());
        benchmark::DoNotOptimize(vertices.data());
    }
    Effects effects{fountain};
    std::vector<BillboardVertex> vertices = std::vector<BillboardVertex>(4 * particle_count);
};

void BM_EffectParticles(benchmark::State& state) {
    EffectFrame frame;
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * particle_count);
}
BENCHMARK(BM_EffectParticles)->Unit(benchmark::kMicrosecond);

// The same particles in a plain array, integrated and written as quads
// facing the camera (right (1, 0, 0), down (0, -1, 0)).
struct PlainFrame {
    struct Plain {
        Vector3 position, velocity;
        float start, end;
    };
    PlainFrame() {
        for (std::int32_t i = 0; i < particle_count; ++i) {
            const float f = static_cast<float>(i % 100) / 100.0f;
            particles[static_cast<std::size_t>(i)] = {{}, {-100 + 200 * f, 100 - 200 * f, 200 + 200 * f}, 0.0f, 1000.0f};
        }
    }
    void operator()() {
        const Vector3 gravity{0.0f, 0.0f, -982.0f};
        const Vector3 right{4.0f, 0.0f, 0.0f};
        const Vector3 down{0.0f, -4.0f, 0.0f};
        t += frame_step;
        BillboardVertex* out = vertices.data();
        for (Plain& p : particles) {
            if (!(p.start <= t && t < p.end)) continue;
            p.position = p.position + p.velocity * frame_step;
            p.velocity = p.velocity + gravity * frame_step;
            const Vector3 c = p.position;
            *out++ = {c - right - down, 0xffffffff, 0.0f, 0.0f};
            *out++ = {c + right - down, 0xffffffff, 1.0f, 0.0f};
            *out++ = {c - right + down, 0xffffffff, 0.0f, 1.0f};
            *out++ = {c + right + down, 0xffffffff, 1.0f, 1.0f};
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    std::vector<Plain> particles = std::vector<Plain>(particle_count);
    std::vector<BillboardVertex> vertices = std::vector<BillboardVertex>(4 * particle_count);
    float t = 0.0f;
};

void BM_PlainParticles(benchmark::State& state) {
    PlainFrame frame;
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * particle_count);
}
BENCHMARK(BM_PlainParticles)->Unit(benchmark::kMicrosecond);

void BM_ParticlesAgainstPlainLoop(benchmark::State& state) {
    EffectFrame effect;
    PlainFrame plain;
    kvr::bench::time_alternately(state, 4, effect, plain);
}
BENCHMARK(BM_ParticlesAgainstPlainLoop)->Unit(benchmark::kMicrosecond);

// The floor the effect's layouts set: the same passes as the effect's
// frame in plain loops, with nothing of the engine around them. The
// particles (the effect's records) are integrated and their quads gathered
// a stretch behind, where the group reads them; then written out as
// vertices along axes that are read, not folded, as the group's are.
struct LayoutFloorFrame {
    LayoutFloorFrame() {
        for (std::int32_t i = 0; i < particle_count; ++i) {
            const float f = static_cast<float>(i % 100) / 100.0f;
            Particle& p = particles[static_cast<std::size_t>(i)];
            p.velocity = {-100 + 200 * f, 100 - 200 * f, 200 + 200 * f};
            p.end_time = 1000.0f;
        }
    }
    void operator()() {
        const Vector3 g = gravity * frame_step;
        t += frame_step;
        const float now = t;
        BillboardQuad* quad = quads.data();
        std::size_t shown = 0;
        constexpr std::size_t stretch = 128;
        for (std::size_t first = 0; first < particles.size(); first += stretch) {
            const std::size_t end = std::min(particles.size(), first + stretch);
            for (std::size_t i = first; i < end; ++i) {
                Particle& p = particles[i];
                if (!p.active(now)) continue;
                p.position = p.position + p.velocity * frame_step;
                p.velocity = p.velocity + g;
                p.world_position = p.position;
            }
            for (std::size_t i = first; i < end; ++i) {
                const Particle& p = particles[i];
                if (!p.active(now)) continue;
                BillboardQuad& q = quad[shown++];
                q.position = p.world_position;
                q.origo = {0.5f, 0.5f};
                q.uv_min = {0.0f, 0.0f};
                q.uv_max = {1.0f, 1.0f};
                q.size = sizes[i];
                q.angle = (now - p.start_time) * spins[i];
                q.color = 0xffffffff;
                q.normal = {};
            }
        }
        const Vector3 r = right;
        const Vector3 d = down;
        BillboardVertex* out = vertices.data();
        for (std::size_t k = 0; k < shown; ++k) {
            const BillboardQuad& q = quad[k];
            const Vector3 across = r * (0.5f * q.size.x);
            const Vector3 along = d * (0.5f * q.size.y);
            const Vector3 c = q.position;
            *out++ = {c - across - along, q.color, q.uv_min.x, q.uv_min.y};
            *out++ = {c + across - along, q.color, q.uv_max.x, q.uv_min.y};
            *out++ = {c - across + along, q.color, q.uv_min.x, q.uv_max.y};
            *out++ = {c + across + along, q.color, q.uv_max.x, q.uv_max.y};
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    const Vector3 gravity{0.0f, 0.0f, -982.0f};
    std::vector<Particle> particles = std::vector<Particle>(particle_count);
    std::vector<Vector2> sizes = std::vector<Vector2>(particle_count, Vector2{8.0f, 8.0f});
    std::vector<float> spins = std::vector<float>(particle_count, 0.0f);
    std::vector<BillboardQuad> quads = std::vector<BillboardQuad>(particle_count);
    std::vector<BillboardVertex> vertices = std::vector<BillboardVertex>(4 * particle_count);
    Vector3 right{1.0f, 0.0f, 0.0f};
    Vector3 down{0.0f, -1.0f, 0.0f};
    float t = 0.0f;
};

void BM_LayoutFloorAgainstPlainLoop(benchmark::State& state) {
    LayoutFloorFrame floor;
    PlainFrame plain;
    benchmark::DoNotOptimize(&floor.right);
    kvr::bench::time_alternately(state, 4, floor, plain);
}
BENCHMARK(BM_LayoutFloorAgainstPlainLoop)->Unit(benchmark::kMicrosecond);

const std::string spark =
    "<effects><effect name='spark'><particle_effect time='1' num_particles='4'>"
    "<visualizer type='halo'><data image='spark'/><assign_particle range='0 4'/></visualizer>"
    "</particle_effect></effect></effects>";

// n starts, then every instance stopped.
void BM_StartAndStop(benchmark::State& state) {
    Effects effects(spark);
    const auto n = static_cast<std::int32_t>(state.range(0));
    EffectSpawnParameters params;
    const script::idstring name("spark");
    for (auto _ : state) {
        for (std::int32_t i = 0; i < n; ++i)
            effects.manager.spawn_effect(name, params, {}, 0.0f, every_viewport, nullptr, &effects.timer);
        effects.manager.kill_all_effects();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_StartAndStop)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

}  // namespace
