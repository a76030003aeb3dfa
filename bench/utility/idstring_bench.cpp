#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "utility/idstring.h"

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

}  // namespace
