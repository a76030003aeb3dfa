#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "utility/text/idstring.h"

namespace {

void BM_InternExisting(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < 4096; ++i) names.push_back("member_name_" + std::to_string(i));
    for (const auto& name : names) kvr::script::idstring{name};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvr::script::idstring(names[i++ & 4095]).id());
    }
}
BENCHMARK(BM_InternExisting);

// New names that differ only after a zero byte, as outside data may hold.
void BM_InternAfterZero(benchmark::State& state) {
    std::int64_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kvr::script::idstring(std::string(1, '\0') + "after-zero-" + std::to_string(next++)).id());
    }
}
BENCHMARK(BM_InternAfterZero)->Iterations(20000);

}  // namespace
