// Compiled scripts on the byte-code machine against the same algorithms in
// Lua 5.4, in one run: recursive fib, nested numeric loops, method calls on
// an instance, and string building. Each pair runs one call from native
// code per round with the same argument; both sides' results are compared
// once before timing. Script numbers are floats, so the Lua side computes
// with floats too (float argument, 0.0 literals) rather than integers.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "script/language/compiler/generator.h"
#include "script/language/compiler/parser.h"
#include "script/language/compiler/scanner.h"
#include "script/language/script_vm.h"

namespace kvr::script {
namespace {

// A compiled and started program. The code outlives the machine, which
// rewrites its names in place.
class ScriptProgram {
public:
    explicit ScriptProgram(const char* source) {
        std::istringstream stream(source);
        StreamScanner scanner("bench.tsf", stream);
        Parser parser(scanner);
        Generator generator;
        if (!parser.parse() || !parser.generate(generator)) throw std::runtime_error(parser.error_text());
        code_ = generator.code();
        machine_ = std::make_unique<ScriptVM>(nullptr);
        machine_->start(code_.data(), static_cast<std::uint32_t>(code_.size()));
    }

    float call(idstring function, ArgumentList& arguments) {
        return machine_->call_function(function, arguments).to_number();
    }

private:
    CodeBytes code_;
    std::unique_ptr<ScriptVM> machine_;
};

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

// One algorithm in both languages; `function` names it in both.
struct Algorithm {
    const char* function;
    const char* script;
    const char* lua;
};

const Algorithm fib = {
    "fib",
    "fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }",
    "local function f(n) if n < 2 then return n end return f(n - 1) + f(n - 2) end\n"
    "fib = f",
};

// n * n inner passes, with locals of both loops.
const Algorithm loops = {
    "loops",
    "loops(n) {\n"
    "  object s := 0;\n"
    "  object i := 0;\n"
    "  while (i < n) {\n"
    "    object j := 0;\n"
    "    while (j < n) { s := s + i * j % 7; j := j + 1; }\n"
    "    i := i + 1;\n"
    "  }\n"
    "  return s;\n"
    "}",
    "function loops(n)\n"
    "  local s = 0.0\n"
    "  local i = 0.0\n"
    "  while i < n do\n"
    "    local j = 0.0\n"
    "    while j < n do s = s + i * j % 7; j = j + 1 end\n"
    "    i = i + 1\n"
    "  end\n"
    "  return s\n"
    "end",
};

// n calls of a method that updates a member.
const Algorithm methods = {
    "calls",
    "class Counter {\n"
    "  object total;\n"
    "  reset() { total := 0; return this; }\n"
    "  add(x) { total := total + x; return total; }\n"
    "}\n"
    "calls(n) {\n"
    "  object c := Counter().reset();\n"
    "  object i := 0;\n"
    "  while (i < n) { c.add(1); i := i + 1; }\n"
    "  return c.total;\n"
    "}",
    "local Counter = {}\n"
    "Counter.__index = Counter\n"
    "function Counter.new() return setmetatable({total = 0.0}, Counter) end\n"
    "function Counter:add(x) self.total = self.total + x; return self.total end\n"
    "function calls(n)\n"
    "  local c = Counter.new()\n"
    "  local i = 0.0\n"
    "  while i < n do c:add(1); i = i + 1 end\n"
    "  return c.total\n"
    "end",
};

// "0,1,2,...": a new string per step; the result is its length. The Lua
// counter starts as an integer so that both print 1, not 1.0.
const Algorithm strings = {
    "build",
    "build(n) {\n"
    "  object s := \"\";\n"
    "  object i := 0;\n"
    "  while (i < n) { s := s + i + \",\"; i := i + 1; }\n"
    "  return s.size;\n"
    "}",
    "function build(n)\n"
    "  local s = \"\"\n"
    "  local i = 0\n"
    "  while i < n do s = s .. i .. \",\"; i = i + 1 end\n"
    "  return #s\n"
    "end",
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
