// Compiled scripts on the byte-code machine against the same algorithms in
// Lua 5.4, in one run: recursive fib, nested numeric loops, method calls on
// an instance, and string building (script_algorithms.h). Each pair runs one
// call from native code per round with the same argument; both sides'
// results are compared once before timing.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <stdexcept>
#include <string>

#include "script_algorithms.h"

namespace kvr::script {
namespace {

using namespace bench;

class LuaProgram {
public:
    explicit LuaProgram(const char* source) : state_(luaL_newstate()) {
        luaL_openlibs(state_);
        if (luaL_dostring(state_, source) != LUA_OK) throw std::runtime_error(lua_tostring(state_, -1));
    }
    ~LuaProgram() { lua_close(state_); }
    LuaProgram(const LuaProgram&) = delete;
    LuaProgram& operator=(const LuaProgram&) = delete;

    double call(const char* function, double argument) {
        lua_getglobal(state_, function);
        lua_pushnumber(state_, argument);
        lua_call(state_, 1, 1);
        const double result = lua_tonumber(state_, -1);
        lua_pop(state_, 1);
        return result;
    }

private:
    lua_State* state_;
};

bool same_result(const Algorithm& algorithm, float argument) {
    ScriptProgram script(algorithm.script);
    LuaProgram lua(algorithm.lua);
    ArgumentList arguments{ScriptValue::from_number(argument)};
    return static_cast<double>(script.call(idstring(algorithm.function), arguments)) ==
           lua.call(algorithm.function, argument);
}

void run_script(benchmark::State& state, const Algorithm& algorithm) {
    const auto argument = static_cast<float>(state.range(0));
    if (!same_result(algorithm, argument)) {
        state.SkipWithError("the script and Lua results differ");
        return;
    }
    ScriptProgram program(algorithm.script);
    const idstring function(algorithm.function);
    ArgumentList arguments{ScriptValue::from_number(argument)};
    for (auto _ : state) benchmark::DoNotOptimize(program.call(function, arguments));
}

void run_lua(benchmark::State& state, const Algorithm& algorithm) {
    LuaProgram program(algorithm.lua);
    const auto argument = static_cast<double>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(program.call(algorithm.function, argument));
}

void BM_ScriptFib(benchmark::State& state) { run_script(state, fib); }
void BM_LuaFib(benchmark::State& state) { run_lua(state, fib); }
BENCHMARK(BM_ScriptFib)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFib)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_ScriptNestedLoops(benchmark::State& state) { run_script(state, loops); }
void BM_LuaNestedLoops(benchmark::State& state) { run_lua(state, loops); }
BENCHMARK(BM_ScriptNestedLoops)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaNestedLoops)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ScriptMethodCalls(benchmark::State& state) { run_script(state, methods); }
void BM_LuaMethodCalls(benchmark::State& state) { run_lua(state, methods); }
BENCHMARK(BM_ScriptMethodCalls)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaMethodCalls)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ScriptStringBuilding(benchmark::State& state) { run_script(state, strings); }
void BM_LuaStringBuilding(benchmark::State& state) { run_lua(state, strings); }
BENCHMARK(BM_ScriptStringBuilding)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaStringBuilding)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvr::script
