// The script values' hot paths: copying, number arithmetic, member lookups
// and string method calls, as the byte-code machine will drive them.
#include <benchmark/benchmark.h>

#include "script/number_classes.h"
#include "script/string_class.h"

namespace kvr::script {
namespace {

void BM_CopyNumberValue(benchmark::State& state) {
    const ScriptValue value = ScriptValue::from_number(1.5f);
    for (auto _ : state) {
        ScriptValue copy = value;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyNumberValue);

void BM_CopyStringValue(benchmark::State& state) {
    const ScriptValue value = ScriptValue::from_string("text");
    for (auto _ : state) {
        ScriptValue copy = value;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyStringValue);

void BM_AddNumbers(benchmark::State& state) {
    ScriptValue sum = ScriptValue::from_number(0);
    const ScriptValue one = ScriptValue::from_number(1);
    for (auto _ : state) {
        sum = sum.add(one);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_AddNumbers);

void BM_NumberToText(benchmark::State& state) {
    const ScriptValue value = ScriptValue::from_number(3.14159274f);
    for (auto _ : state) benchmark::DoNotOptimize(value.to_string());
}
BENCHMARK(BM_NumberToText);

void BM_StringSize(benchmark::State& state) {
    const ScriptValue value = ScriptValue::from_string("some script text");
    const idstring size("size");
    for (auto _ : state) benchmark::DoNotOptimize(value.get_member(size, true));
}
BENCHMARK(BM_StringSize);

void BM_StringFormat(benchmark::State& state) {
    const ScriptValue value = ScriptValue::from_string("%s: %5.2f (%d)");
    const idstring format("format");
    ArgumentList arguments{ScriptValue::from_string("speed"), ScriptValue::from_number(12.345f),
                           ScriptValue::from_int(7)};
    for (auto _ : state) benchmark::DoNotOptimize(value.call_method(format, arguments));
}
BENCHMARK(BM_StringFormat);

}  // namespace
}  // namespace kvr::script
