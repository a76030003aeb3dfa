// The byte-code machine's execute loop on hand-assembled programs: calls
// (recursive fib), a numeric loop with locals and jumps, and method calls on
// an instance. Items processed are executed instructions where they can be
// counted simply, else calls.
#include <benchmark/benchmark.h>

#include <string_view>

#include "../../tests/script/language/assembler.h"
#include "script/language/machine_stacks.h"
#include "script/language/script_vm.h"

namespace {

using namespace kvr::script;

// Calls the program's function `name` with the number `argument` for each
// round, counting `items` per round.
void run_rounds(benchmark::State& state, std::string_view source, const char* name, std::int64_t items) {
    CodeBytes code = test::assemble_code(source);
    ScriptVM machine(nullptr);
    machine.start(code.data(), static_cast<std::uint32_t>(code.size()));
    const idstring function(name);
    ArgumentList arguments{ScriptValue::from_number(static_cast<float>(state.range(0)))};
    for (auto _ : state) {
        const ScriptValue result = machine.call_function(function, arguments);
        benchmark::DoNotOptimize(result.payload());
    }
    state.SetItemsProcessed(state.iterations() * items);
}


constexpr const char* fib_program = R"(
    declare_function fib_body fib
    end
fib_body:
    set_locals 1
    push_local 0
    push_number 2
    less
    jump_if_false recurse
    push_local 0
    end
recurse:
    push_local 0
    push_number 1
    subtract
    push_argument
    push_global 0
    call 1
    push_local 0
    push_number 2
    subtract
    push_argument
    push_global 0
    call 1
    add
    end
)";

void BM_Fib(benchmark::State& state) {
    std::int64_t calls[2] = {1, 1};  // calls made by fib(k - 1) and fib(k)
    for (std::int64_t k = 2; k <= state.range(0); ++k) calls[k % 2] = 1 + calls[0] + calls[1];
    run_rounds(state, fib_program, "fib", calls[state.range(0) % 2]);  // calls
}
BENCHMARK(BM_Fib)->Arg(20);

// sum = 0; i = 0; while (i < n) { sum = sum + i * 0.5; i = i + 1 }
constexpr const char* loop_program = R"(
    declare_function loop_body loop
    end
loop_body:
    set_locals 3
    push_local_ref 1
    push_number 0
    assign
    push_local_ref 2
    push_number 0
    assign
top:
    push_local 2
    push_local 0
    less
    jump_if_false done
    push_local_ref 1
    push_local 1
    push_local 2
    push_number 0.5
    multiply
    add
    assign
    push_local_ref 2
    push_local 2
    push_number 1
    add
    assign
    jump top
done:
    push_local 1
    end
)";

void BM_NumericLoop(benchmark::State& state) {
    run_rounds(state, loop_program, "loop", state.range(0) * 17);  // instructions
}
BENCHMARK(BM_NumericLoop)->Arg(10000);

// counter.add(1) n times from a script loop, then counter.value.
constexpr const char* method_program = R"(
    begin_class Counter
    declare_variable value
    declare_function add_body add
    end_class
    declare_function run_body run
    end
add_body:
    set_locals 1
    push_member_ref 0
    push_member 0
    push_local 0
    number_add
    assign
    push_void
    end
run_body:
    set_locals 3
    push_local_ref 1
    push_global 0
    call 0
    assign
    push_local_ref 2
    push_number 0
    assign
top:
    push_local 2
    push_local 0
    less
    jump_if_false done
    push_number 1
    push_argument
    push_local 1
    get_member add
    call 1
    discard
    push_local_ref 2
    push_local 2
    push_number 1
    add
    assign
    jump top
done:
    push_local 1
    get_member value
    end
)";

void BM_MethodCalls(benchmark::State& state) {
    run_rounds(state, method_program, "run", state.range(0));  // method calls
}
BENCHMARK(BM_MethodCalls)->Arg(10000);

}  // namespace
