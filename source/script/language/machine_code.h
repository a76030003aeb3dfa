// The byte-code machine's own form of a program's code: what ScriptVM's
// execute loop runs. Private to the machine's files.
//
// Byte code is a file format (opcodes.h): packed operands, names that turn
// into ids in place, jumps by byte offset. Before code first runs from an
// entry (the top level, a function body, a method body), the machine
// translates what is reachable from that entry into steps: records of one
// size with their operands decoded, jumps by step count, and the byte-code
// offset that a VMError from the step reports. Each instruction becomes one
// plain step of the same name, which does exactly what the instruction
// does. The byte code is only read, never written, by the translation: names
// are still interned when their instruction first runs.
//
// Fused steps: a few sequences that the generator emits over and over (a
// comparison of a local with a number or a local followed by a conditional
// jump, arithmetic on a local and a number or two locals) also get one step
// that does the work of the whole sequence, but only when its operands are
// numbers, where the result cannot differ from the plain steps' (the number
// class answers exactly these operations, no value is released, nothing can
// fail). A sequence is fused only where its locals are known to be in the
// frame: the translation works out the local stack's depth before each
// instruction (unknown at the entry, which takes any number of arguments,
// until a set_locals; unknown where two paths meet with different depths),
// and a set_locals to the depth it finds becomes no step at all. Comparisons
// come in the three shapes the instruction set builds them from: a < b,
// b < a and equality; the others are these negated, which swaps the targets
// (opcodes.h). An arithmetic step whose result is pushed as the next call
// argument puts it there at once (e is 1). A local or a number pushed as the
// next argument goes there without passing the value stack. A reference to a
// local and the local's value, pushed one after the other (`x := x <op>
// ...`), are pushed at once. `x := y <op> z` into a local or a member of the
// running instance stores the number it computes, and so does an arithmetic
// instruction right before an assign, through a reference of the machine's
// own. `x := x <op> y` into a local x, with y any expression that cannot
// reach x (straight code, no jump landing in it, no reference taken, nothing
// assigned), pushes neither the reference nor x: y's steps run first, then
// one step takes y and stores the number it computes into x, whose value y
// left as it was; where it cannot, it puts the reference and x below y, as
// the plain steps would have, and falls through to them. The plain steps of
// the sequence follow the fused step, and it falls through to them in every
// other case, so the general behaviour, errors included, is always the plain
// steps'. Jumps into the middle of a sequence land on its plain steps.
//
// A method called on a local (`c.m()`, `c.m(x)`, `c.m(1)`, one argument at
// most, a local in the frame or a number) also gets one step, which calls
// the method straight from the instance in the local, without the method
// value that the plain steps push and count, when the local holds an
// instance whose member of that name is the instance's own method and the
// call's cache names its body. It is followed by the steps of the sequence
// as they translate without it (the member step, the argument's step, the
// call), which it falls through to in every other case; the callee returns
// past the call step, whose position the frame reports.
//
// A function called from a global in the same way (`f()`, `f(x)`, `f(1)`,
// `f(x - 1)` with +, - or *) has a step too, which calls it without the
// function value the plain steps push and count, when the global holds a
// function whose body the call's cache names (and, for an argument worked
// out, the local holds a number). Such an argument cannot change the global
// nor fail, so the global read after it is the one the plain steps read
// before it.
//
// Calls with other arguments, any number of them, each a local, a number,
// or arithmetic on a local and a number or two locals (`f(n - 1, acc + 2)`,
// `c.m(x, 2)`), get a step of their own that works the arguments out from
// a list (ArgumentRecipe), when every local that arithmetic reads holds a
// number; it leaves the rest to the plain steps, which follow it as above.
// So does a method of the running instance called by its member's name
// (`m(...)` inside a method: push_member, the arguments, call), when the
// member holds the instance's own method and the running call keeps the
// instance alive: it came from this loop, through a frame that holds the
// method it runs or on an instance that its caller's local holds.
//
// A comparison followed by a conditional jump is a test step too where its
// left operand is already on the value stack (`x * x <= n`, `a.b > 0`,
// `n % d = 0`): the right one a number, a local, or on the stack as well.
// So is a local tested alone (`while (done)`, the left side of `and`), by
// its truth, when it holds a number or a boolean. A local assigned a local
// or a constant (`x := y`, `x := 0`, `x := true`) has a step that stores it
// when both the old and the new value count nothing.
//
// Loops test at their foot: a jump to a fused test (a loop's jump back to
// its condition) becomes a copy of the test with the same targets, so that
// a running loop takes one step fewer each time round. Where the copy does
// not decide, it goes to the test it copies, which falls through to the
// plain steps as before.
//
// Main thread only, as the machine.
#pragma once

#include <cstdint>
#include <vector>

#include "script/language/opcodes.h"

namespace kvr::script {

class ScriptVM;
class ScriptedClassBase;

// X(name): the plain steps first, in opcode order, then the fused ones. A
// fused step other than a test goes on past its plain steps
// (sequence_length), where the translation puts the code that follows.
// clang-format off
#define KVR_MACHINE_STEPS(X)                                                                          \
    KVR_SCRIPT_OPCODES(X)                                                                              \
    X(invalid,             none, 0, 0) /* an invalid opcode, or an instruction cut off by the code's end */ \
    X(if_less_local_number,      none, 0, 0) /* to d when local a < number c, else to e                */ \
    X(if_greater_local_number,   none, 0, 0) /* to d when number c < local a, else to e                */ \
    X(if_equal_local_number,     none, 0, 0) /* to d when local a equals number c, else to e           */ \
    X(if_less_local_local,       none, 0, 0) /* to d when local a < local b, else to e                 */ \
    X(if_equal_local_local,      none, 0, 0) /* to d when local a equals local b, else to e            */ \
    X(argument_local,            none, 0, 0) /* L: -> local a                                       */ \
    X(argument_number,           none, 0, 0) /* L: -> number c                                      */ \
    X(add_local_number,          none, 0, 1) /* V: -> local a + number c                            */ \
    X(subtract_local_number,     none, 0, 1) /* V: -> local a - number c                            */ \
    X(multiply_local_number,     none, 0, 1) /* V: -> local a * number c                            */ \
    X(calculate_local_number,    none, 0, 1) /* V: -> local a <kind> number c (/, %)                */ \
    X(add_local_local,           none, 0, 1) /* V: -> local a + local b                             */ \
    X(subtract_local_local,      none, 0, 1) /* V: -> local a - local b                             */ \
    X(multiply_local_local,      none, 0, 1) /* V: -> local a * local b                             */ \
    X(calculate_local_local,     none, 0, 1) /* V: -> local a <kind> local b (/, %)                 */ \
    X(assign_local_number,       none, 0, 0) /* local e := local a <kind> number c                  */ \
    X(assign_local_local,        none, 0, 0) /* local e := local a <kind> local b                   */ \
    X(add_to_local,              none, 0, 0) /* local a := local a + number c                       */ \
    X(assign_member_number,      none, 0, 0) /* member e := member a <kind> number c                */ \
    X(assign_member_local,       none, 0, 0) /* member e := member a <kind> local b                 */ \
    X(assign_member_member,      none, 0, 0) /* member e := member a <kind> member b                */ \
    X(local_member,              none, 0, 1) /* V: -> member (name at c) of the instance in local a */ \
    X(ref_and_local,             none, 0, 2) /* V: -> reference to local a, local a                 */ \
    X(calculate_top_number,      none, 1, 1) /* V: top <kind> number c ->                           */ \
    X(remainder_top_number,      none, 1, 1) /* V: top % number c ->                                */ \
    X(calculate_assign,          none, 3, 0) /* V: ref x y -> ; the target of ref := x <kind> y     */ \
    X(assign_local_top,          none, 1, 0) /* V: y -> ; local a := local a <kind> y               */ \
    X(add_local_top,             none, 1, 0) /* V: y -> ; local a := local a + y (assign_local_top's sum) */ \
    X(call_local_method,         none, 0, 1) /* V: -> local a's method (member cache e) of (), (local b), (number c) by kind 0-2 */ \
    X(call_global_function,      none, 0, 1) /* V: -> global c of (), (local a), (number e), (local a <b> number e) by kind 0-3 */ \
    X(call_function_arguments,   none, 0, 1) /* V: -> global c of the a arguments from recipe e     */ \
    X(call_method_arguments,     none, 0, 1) /* V: -> local a's method (member cache e) of the b arguments from recipe c */ \
    X(call_own_method,           none, 0, 1) /* V: -> the running instance's method in member a of the b arguments from recipe e */ \
    X(if_less_top_number,        none, 1, 0) /* V: x -> ; to d when x < number c, else to e          */ \
    X(if_greater_top_number,     none, 1, 0) /* V: x -> ; to d when number c < x, else to e          */ \
    X(if_equal_top_number,       none, 1, 0) /* V: x -> ; to d when x equals number c, else to e     */ \
    X(if_less_top_local,         none, 1, 0) /* V: x -> ; to d when x < local a, else to e           */ \
    X(if_greater_top_local,      none, 1, 0) /* V: x -> ; to d when local a < x, else to e           */ \
    X(if_equal_top_local,        none, 1, 0) /* V: x -> ; to d when x equals local a, else to e      */ \
    X(if_less_top_top,           none, 2, 0) /* V: x y -> ; to d when x < y, else to e               */ \
    X(if_greater_top_top,        none, 2, 0) /* V: x y -> ; to d when y < x, else to e               */ \
    X(if_equal_top_top,          none, 2, 0) /* V: x y -> ; to d when x equals y, else to e          */ \
    X(if_local,                  none, 0, 0) /* to d when local a is true, else to e                 */ \
    X(copy_local,                none, 0, 0) /* local e := local a                                   */ \
    X(set_local,                 none, 0, 0) /* local e := the value of class kind and payload c     */
// clang-format on

enum class StepOp : std::uint8_t {
#define KVR_STEP_ENUM(name, operands, pops, pushes) name,
    KVR_MACHINE_STEPS(KVR_STEP_ENUM)
#undef KVR_STEP_ENUM
};

inline constexpr std::uint32_t step_op_count = 0
#define KVR_STEP_COUNT(name, operands, pops, pushes) +1
    KVR_MACHINE_STEPS(KVR_STEP_COUNT)
#undef KVR_STEP_COUNT
    ;
static_assert(static_cast<std::uint32_t>(StepOp::invalid) == opcode_count, "plain steps follow the opcodes");

// The plain steps that follow a fused step other than a test: the
// instructions of its sequence. The step goes on past them, by a count its
// handler knows, so that the next step's address waits on no load. An
// arithmetic step whose result is the next argument (e is 1) has one more,
// its push_argument. 0 for the other steps.
constexpr std::uint32_t sequence_length(StepOp op) {
    switch (op) {
        case StepOp::argument_local:
        case StepOp::argument_number:
        case StepOp::local_member:
        case StepOp::ref_and_local:
        case StepOp::calculate_top_number:
        case StepOp::remainder_top_number:
        case StepOp::calculate_assign:
        case StepOp::assign_local_top:  // its <op> and assign; y's steps come before it
        case StepOp::add_local_top:
            return 2;
        case StepOp::copy_local:
        case StepOp::set_local:
            return 3;
        case StepOp::add_local_number:
        case StepOp::subtract_local_number:
        case StepOp::multiply_local_number:
        case StepOp::calculate_local_number:
        case StepOp::add_local_local:
        case StepOp::subtract_local_local:
        case StepOp::multiply_local_local:
        case StepOp::calculate_local_local:
            return 3;
        case StepOp::assign_local_number:
        case StepOp::assign_local_local:
        case StepOp::add_to_local:
        case StepOp::assign_member_number:
        case StepOp::assign_member_local:
        case StepOp::assign_member_member:
            return 5;
        default:
            return 0;
    }
}

// How far a call_local_method step lies before its call step: the member
// step and its two plain steps, and the argument's step and its two.
constexpr std::uint32_t call_local_method_length(std::uint32_t kind) { return kind == 0 ? 4 : 7; }
// And a call_global_function step before its call step: the push of the
// global, then the argument's step and its plain steps.
constexpr std::uint32_t call_global_function_length(std::uint32_t kind) {
    return kind == 0 ? 2 : kind == 3 ? 7 : 5;
}

// The call steps that take a list of arguments (ArgumentRecipe) lie
// `plain` steps before their call step: the steps of the sequence as they
// translate without them, which vary with the arguments.
constexpr bool takes_argument_list(StepOp op) {
    return op == StepOp::call_function_arguments || op == StepOp::call_method_arguments ||
           op == StepOp::call_own_method;
}

// One step. Which fields a step uses is given beside its name above and in
// the translation; c holds a plain step's one operand.
struct Step {
    StepOp op = StepOp::invalid;
    std::uint8_t a = 0;     // local, member or argument count; a fused step's left local
    std::uint8_t b = 0;     // a fused step's right local
    std::uint8_t kind = 0;  // a fused step's operation: the Opcode of its comparison or arithmetic;
                            // the call steps: the shape of their argument
    // Global slot, number bits, jump target, byte-code offset of a function
    // body or of a text, member cache index. Targets are step counts from
    // the step that jumps, as two's complement.
    std::uint32_t c = 0;
    std::uint32_t d = 0;      // target when a condition holds, else next; call or member cache index
    std::uint32_t e = 0;  // target when it does not hold; local_member's and call_local_method's member cache index;
                          // arithmetic: 1 when the result is the next call argument;
                          // assignment: the local or member assigned
    std::uint32_t fault = 0;  // the byte-code offset a VMError from this step reports
    // A fused test's plain steps, which it goes to when it does not decide:
    // the next step, or the original test for its copy at a loop's foot. A
    // call step with a list of arguments: how far its call step lies.
    std::uint32_t plain = 1;
    // Where the machine's loop handles `op`, filled in by the loop before
    // the code first runs (the loop's labels are its own).
    const void* handler = nullptr;
};
static_assert(sizeof(Step) <= 32, "a step fills half a cache line at most");

// The members found under a name by a member step, for the classes they
// were found in while those classes had that many members (a class only
// grows, so the count tells whether the name could now find another). A
// class is named by its serial, not its address, which a class made after
// it was destroyed may take. A step that sees instances of several classes
// (a loop over shapes of three kinds) keeps each: the newest way first, the
// oldest going when a fifth class comes.
struct MemberCache {
    struct Way {
        std::uint64_t class_key = 0;  // ScriptedClassBase::member_key(); 0 is no class's
        std::uint32_t index = 0;
    };
    static constexpr std::uint32_t ways = 4;
    Way way[ways];

    // The way of the class, or null.
    const Way* find(std::uint64_t class_key) const {
        for (const Way& entry : way) {
            if (entry.class_key == class_key) return &entry;
        }
        return nullptr;
    }
    void fill(std::uint64_t class_key, std::uint32_t index) {
        for (std::uint32_t i = ways - 1; i > 0; --i) way[i] = way[i - 1];
        way[0] = {class_key, index};
    }
};

// The code a call step called: a body of a machine, and the step its run
// starts at for the call's argument count (past the body's opening
// set_locals where that keeps the arguments as they came). A call step
// keeps the last few bodies it called, the newest first, as its member step
// keeps classes: a method called on instances of several classes calls one
// body for each.
struct alignas(32) CallCache {  // a power of two in size: found by a shift
    // The machine's serial in the high half, the body's offset in the low
    // one (one comparison): a fresh cache has serial 0, which no machine
    // has, and an offset that is no body's.
    std::uint64_t callee = ~0u;
    struct TranslatedCode* code = nullptr;
    const Step* entry = nullptr;
    ScriptVM* machine = nullptr;  // code's, one load nearer for the call
};
static_assert(sizeof(CallCache) == 32);

struct CallCaches {
    static constexpr std::uint32_t ways = 4;
    CallCache way[ways];

    // The way that names the callee, or null.
    const CallCache* find(std::uint64_t callee) const {
        for (const CallCache& entry : way) {
            if (entry.callee == callee) return &entry;
        }
        return nullptr;
    }
    const CallCache& fill(const CallCache& entry) {
        for (std::uint32_t i = ways - 1; i > 0; --i) way[i] = way[i - 1];
        way[0] = entry;
        return way[0];
    }
};

inline std::uint64_t call_cache_key(std::uint32_t serial, std::uint32_t offset) {
    return std::uint64_t{serial} << 32 | offset;
}

// One argument of a call that a call step works out itself (a call with
// any number of them): a local, a number, or a local and a number or two
// locals under +, -, *, / or %. Arithmetic only on numbers, where it cannot
// fail nor change anything; the step leaves any other case to the plain
// steps.
struct ArgumentRecipe {
    enum class Shape : std::uint8_t { local, number, local_number, local_local };
    Shape shape = Shape::local;
    std::uint8_t a = 0;        // the local, or the left one
    std::uint8_t b = 0;        // the right local
    std::uint8_t op = 0;       // the Opcode of the arithmetic (its plain form: add for number_add)
    std::uint32_t number = 0;  // the number's bits
};
static_assert(sizeof(ArgumentRecipe) == 8);

// The steps of everything reachable from one entry. Step 0 is the entry.
// Steps and caches change only in their caches while they run.
struct TranslatedCode {
    ScriptVM* machine = nullptr;  // the machine whose code it is
    std::vector<Step> steps;
    std::vector<MemberCache> member_caches;
    std::vector<CallCaches> call_caches;
    // The arguments of the call steps that take a list of them: each
    // step's run of `a` recipes from its index e.
    std::vector<ArgumentRecipe> arguments;
    bool threaded = false;  // whether the steps' handlers are filled in
};

// Translates the code reachable from `entry` in the code of `size` bytes,
// with fused steps unless `fuse` is false. Never reads outside [code, code +
// size); an instruction that is cut off by the end, like an invalid opcode,
// becomes an invalid step.
TranslatedCode translate_code(const std::uint8_t* code, std::uint32_t size, std::uint32_t entry, bool fuse = true);

}  // namespace kvr::script
