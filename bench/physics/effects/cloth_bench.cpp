// A 32 x 32 cloth pinned along one edge, stepped 600 times at 1/30 s: the
// engine's Verlet simulator (the cloth's physics, one relaxation pass a
// step, a constraint per edge the cloth makes) against Bullet's soft body
// of the same nodes and links with one position iteration, stepped as its
// soft-body world steps it. Each answers the sum of the heights, so that
// the work is used.
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/effects/verlet_particle_simulator.h"
#include "raw_bullet_effects.h"

namespace {

constexpr int side = 32;
constexpr int steps = 600;
constexpr float step_time = 1.0f / 30.0f;

struct Mesh {
    std::vector<float> points;  // metres for Bullet, centimetres for ours
    std::vector<float> masses;
    std::vector<std::int32_t> links;
};

// The grid lies flat, its row y = 0 pinned; triangles (a, b, d), (a, d, c)
// give the cloth's links a-b, a-d and a-c.
Mesh grid(float spacing) {
    Mesh mesh;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            mesh.points.insert(mesh.points.end(), {spacing * static_cast<float>(i), spacing * static_cast<float>(j), 0});
            mesh.masses.push_back(j == 0 ? 0.0f : 1.0f);
        }
    }
    for (int j = 0; j + 1 < side; ++j) {
        for (int i = 0; i + 1 < side; ++i) {
            const int a = j * side + i;
            mesh.links.insert(mesh.links.end(), {a, a + 1, a, a + side + 1, a, a + side});
        }
    }
    return mesh;
}

void BM_VerletCloth(benchmark::State& state) {
    const Mesh mesh = grid(10.0f);
    for (auto _ : state) {
        kvr::VerletParticleSimulator simulator;
        for (int k = 0; k < side * side; ++k)
            simulator.add_particle({mesh.points[3 * k], mesh.points[3 * k + 1], 0}, mesh.masses[static_cast<std::size_t>(k)]);
        for (std::size_t l = 0; l < mesh.links.size(); l += 2)
            simulator.add_constraint(mesh.links[l], mesh.links[l + 1], 1.0f, kvr::VerletParticleSimulator::present_distance);
        for (auto& p : simulator.particles) p.force = simulator.acceleration;
        for (int s = 0; s < steps; ++s) simulator.integrate_frame(step_time);
        double sum = 0;
        for (const auto& p : simulator.particles) sum += p.position.z;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["steps"] = steps;
}
BENCHMARK(BM_VerletCloth)->Unit(benchmark::kMillisecond);

void BM_BulletSoftBodyCloth(benchmark::State& state) {
    const Mesh mesh = grid(0.1f);
    for (auto _ : state) {
        bench::raw_bullet::SoftCloth cloth(mesh.points, mesh.masses, mesh.links);
        benchmark::DoNotOptimize(cloth.step(steps, step_time, -9.82f));
    }
    state.counters["steps"] = steps;
}
BENCHMARK(BM_BulletSoftBodyCloth)->Unit(benchmark::kMillisecond);

}  // namespace
