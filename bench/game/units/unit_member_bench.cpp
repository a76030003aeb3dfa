// A unit's script member against a plain native member, both called from a
// compiled script in one loop of 1,000 calls: `bounding_sphere_radius` of a
// unit (one of the 158 members of the unit table) and `get` of a small
// class of five members, both answering a number. ns_per_call is a round's time
// over its calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "game/units/unit.h"
#include "script/class.h"
#include "script/language/compiler/generator.h"
#include "script/language/compiler/parser.h"
#include "script/language/compiler/scanner.h"
#include "script/language/script_vm.h"
#include "script/member_binding.h"
#include "support/bench_engine.h"

namespace kvr {
namespace {

constexpr int calls = 1000;

class PlainMembers : public Class<PlainMembers> {
public:
    static constexpr std::uint32_t class_id = 0x0BE7C4A1;
    static constexpr std::string_view script_name = "PlainMembers";
    static void register_members(script::MemberSet& set) {
        set.add("first", &PlainMembers::get);
        set.add("second", &PlainMembers::get);
        set.add("third", &PlainMembers::get);
        set.add("fourth", &PlainMembers::get);
        set.add("get", &PlainMembers::get);
    }
    float get() const { return value; }
    float value = 0.0f;
};

constexpr const char* source = R"(
unit_loop(u, n) {
    object i := 0;
    object t := 0;
    while (i < n) {
        t := t + 1 + u.bounding_sphere_radius();
        i := i + 1;
    }
    return t;
}
plain_loop(p, n) {
    object i := 0;
    object t := 0;
    while (i < n) {
        t := t + 1 + p.get();
        i := i + 1;
    }
    return t;
}
)";

struct MemberBench : bench::StartedUp<StartUpLibrary::game_units> {
    MemberBench() {
        std::istringstream stream(source);
        script::StreamScanner scanner("members.tsf", stream);
        script::Parser parser(scanner);
        script::Generator generator;
        if (!parser.parse() || !parser.generate(generator)) throw std::runtime_error(parser.error_text());
        code = generator.code();
        machine = std::make_unique<script::ScriptVM>(nullptr);
        machine->start(code.data(), static_cast<std::uint32_t>(code.size()));
    }
    float run(const char* function, script::LibraryHelper* object) {
        script::ArgumentList arguments;
        arguments.push_back(script::ScriptValue::from_object(object));
        arguments.push_back(script::ScriptValue::from_int(calls));
        return machine->call_function(script::idstring(function), arguments).to_number();
    }

    script::CodeBytes code;
    std::unique_ptr<script::ScriptVM> machine;
    Unit unit{-1};
    PlainMembers plain;
};

void report(benchmark::State& state) {
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * calls,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_UnitMemberFromScript(benchmark::State& state) {
    MemberBench bench;
    if (bench.run("unit_loop", &bench.unit) != calls) state.SkipWithError("the unit answered wrong");
    for (auto _ : state) benchmark::DoNotOptimize(bench.run("unit_loop", &bench.unit));
    report(state);
}

void BM_PlainMemberFromScript(benchmark::State& state) {
    MemberBench bench;
    if (bench.run("plain_loop", &bench.plain) != calls) state.SkipWithError("the plain object answered wrong");
    for (auto _ : state) benchmark::DoNotOptimize(bench.run("plain_loop", &bench.plain));
    report(state);
}

}  // namespace
}  // namespace kvr

BENCHMARK(kvr::BM_UnitMemberFromScript);
BENCHMARK(kvr::BM_PlainMemberFromScript);
