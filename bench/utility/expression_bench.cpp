#include <benchmark/benchmark.h>

#include <cstdint>

#include "utility/text/expression.h"

namespace {

// A particle-updater sized formula, evaluated as per-particle code would.
void BM_EvaluateFormula(benchmark::State& state) {
    kvr::Expression context;
    const std::int32_t t = context.add_variable("t", kvr::Vector3{});
    kvr::ExpressionProgram program;
    context.compile("vector(sin(t * 2), cos(t), 1) * clamp(t, 0, 1) + Z * length(vector(t, 1, 0))", "", -1, program);
    float time = 0.0f;
    for (auto _ : state) {
        time += 0.001f;
        context.variable(t) = kvr::Vector3{time, time, time};
        benchmark::DoNotOptimize(context.value(program));
    }
}
BENCHMARK(BM_EvaluateFormula);

void BM_CompileFormula(benchmark::State& state) {
    kvr::Expression context;
    context.add_variable("t", kvr::Vector3{});
    for (auto _ : state) {
        kvr::ExpressionProgram program;
        context.compile("vector(sin(t * 2), cos(t), 1) * clamp(t, 0, 1) + 2 * 3", "", -1, program);
        benchmark::DoNotOptimize(program.items.data());
    }
}
BENCHMARK(BM_CompileFormula);

}  // namespace
