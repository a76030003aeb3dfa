// The algorithms that the script benchmarks run in both languages, with a
// compiled program of the script side. The Lua sources keep to what Lua 5.1
// reads too, so that LuaJIT runs them as they stand. Script numbers are
// floats, so the Lua side computes with floats too (float argument, 0.0
// literals) rather than integers.
#pragma once

#include <memory>
#include <sstream>
#include <stdexcept>

#include "script/language/compiler/generator.h"
#include "script/language/compiler/parser.h"
#include "script/language/compiler/scanner.h"
#include "script/language/script_vm.h"

namespace kvr::script::bench {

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

// One algorithm in both languages; `function` names it in both.
struct Algorithm {
    const char* function;
    const char* script;
    const char* lua;
};

inline const Algorithm fib = {
    "fib",
    "fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }",
    "local function f(n) if n < 2 then return n end return f(n - 1) + f(n - 2) end\n"
    "fib = f",
};

// n * n inner passes, with locals of both loops.
inline const Algorithm loops = {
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
inline const Algorithm methods = {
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
inline const Algorithm strings = {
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

}  // namespace kvr::script::bench
