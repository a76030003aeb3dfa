// Compiled scripts on the byte-code machine against LuaJIT's interpreter
// (its compiler off, as `luajit -joff`) on the same algorithms, in one run:
// recursive fib, nested numeric loops and method calls on an instance
// (script_algorithms.h). Both sides' results are compared once before
// timing.
//
// Debian ships LuaJIT's library without its headers, so the few functions
// of its C interface used here are declared below (Lua 5.1's interface).
// This program links LuaJIT alone: Lua 5.4 exports the same names.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "script_algorithms.h"

extern "C" {
struct lua_State;
lua_State* luaL_newstate();
void luaL_openlibs(lua_State* state);
int luaL_loadstring(lua_State* state, const char* source);
int lua_pcall(lua_State* state, int arguments, int results, int handler);
void lua_getfield(lua_State* state, int index, const char* name);
void lua_pushnumber(lua_State* state, double number);
double lua_tonumber(lua_State* state, int index);
const char* lua_tolstring(lua_State* state, int index, std::size_t* length);
void lua_settop(lua_State* state, int top);
void lua_close(lua_State* state);
}

namespace kvr::script {
namespace {

using namespace bench;

constexpr int lua_globals_index = -10002;  // Lua 5.1's pseudo-index of the globals

class LuaJitProgram {
public:
    explicit LuaJitProgram(const char* source) : state_(luaL_newstate()) {
        if (!state_) throw std::runtime_error("LuaJIT: no state");
        luaL_openlibs(state_);
        run("jit.off()");  // the interpreter alone, as luajit -joff
        run(source);
    }
    ~LuaJitProgram() { lua_close(state_); }
    LuaJitProgram(const LuaJitProgram&) = delete;
    LuaJitProgram& operator=(const LuaJitProgram&) = delete;

    double call(const char* function, double argument) {
        lua_getfield(state_, lua_globals_index, function);
        lua_pushnumber(state_, argument);
        if (lua_pcall(state_, 1, 1, 0) != 0) fail();
        const double result = lua_tonumber(state_, -1);
        lua_settop(state_, -2);
        return result;
    }

private:
    void run(const char* source) {
        if (luaL_loadstring(state_, source) != 0 || lua_pcall(state_, 0, 0, 0) != 0) fail();
    }
    [[noreturn]] void fail() {
        const char* message = lua_tolstring(state_, -1, nullptr);
        throw std::runtime_error(std::string("LuaJIT: ") + (message ? message : "error"));
    }

    lua_State* state_;
};

void run_script(benchmark::State& state, const Algorithm& algorithm) {
    const auto argument = static_cast<float>(state.range(0));
    ScriptProgram program(algorithm.script);
    const idstring function(algorithm.function);
    ArgumentList arguments{ScriptValue::from_number(argument)};
    if (static_cast<double>(program.call(function, arguments)) !=
        LuaJitProgram(algorithm.lua).call(algorithm.function, argument)) {
        state.SkipWithError("the script and LuaJIT results differ");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(program.call(function, arguments));
}

void run_luajit(benchmark::State& state, const Algorithm& algorithm) {
    LuaJitProgram program(algorithm.lua);
    const auto argument = static_cast<double>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(program.call(algorithm.function, argument));
}

void BM_ScriptFib(benchmark::State& state) { run_script(state, fib); }
void BM_LuaJitFib(benchmark::State& state) { run_luajit(state, fib); }
BENCHMARK(BM_ScriptFib)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJitFib)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_ScriptNestedLoops(benchmark::State& state) { run_script(state, loops); }
void BM_LuaJitNestedLoops(benchmark::State& state) { run_luajit(state, loops); }
BENCHMARK(BM_ScriptNestedLoops)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJitNestedLoops)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ScriptMethodCalls(benchmark::State& state) { run_script(state, methods); }
void BM_LuaJitMethodCalls(benchmark::State& state) { run_luajit(state, methods); }
BENCHMARK(BM_ScriptMethodCalls)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJitMethodCalls)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvr::script
