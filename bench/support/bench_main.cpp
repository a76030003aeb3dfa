// The main of every benchmark program, in place of Google Benchmark's:
// installs the platform roles the program links (torvan_bench_suite's
// PLATFORM, always the system role), then runs the benchmarks.
#include <benchmark/benchmark.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
    kvr::platform::install_linked_roles();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
