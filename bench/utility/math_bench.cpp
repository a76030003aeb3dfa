#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "utility/math/math_types.h"

namespace {

void BM_Matrix4Invert(benchmark::State& state) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<kvr::Matrix4> matrices(256);
    for (auto& m : matrices) {
        m = kvr::Matrix4::from_rotation_translation(
            kvr::GQuat(unit(random), unit(random), unit(random), unit(random)),
            {unit(random), unit(random), unit(random)});
    }
    std::size_t i = 0;
    for (auto _ : state) {
        kvr::Matrix4 m = matrices[i++ & 255];
        m.invert();
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Matrix4Invert);

void BM_GQuatNormalize(benchmark::State& state) {
    kvr::build_sqrt_tables();
    std::mt19937 random(2);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<kvr::GQuat> rotations(256);
    for (auto& q : rotations) q = kvr::GQuat(unit(random), unit(random), unit(random), unit(random));
    std::size_t i = 0;
    for (auto _ : state) {
        kvr::GQuat q = rotations[i++ & 255];
        q.normalize();
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_GQuatNormalize);

}  // namespace
