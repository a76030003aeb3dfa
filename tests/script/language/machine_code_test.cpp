// The machine's own form of code (machine_code.h): which sequences become
// fused steps, that their plain steps stay reachable, and that fused steps,
// the plain steps' fast paths and the value classes' operations give the
// same results on a table of operands that reach every path.
#include "script/language/machine_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "script/language/machine_test_support.h"

namespace kvr::script {
namespace {

using test::num;
using test::Program;
using test::str;

class MachineCodeTest : public ::testing::Test {
protected:
    void SetUp() override { position_stack.clear(); }
    void TearDown() override {
        EXPECT_EQ(value_stack.size(), 0u);
        EXPECT_EQ(local_stack.size(), 0u);
        position_stack.clear();
    }
};

TranslatedCode translated(std::string_view source, bool fuse = true) {
    const CodeBytes code = test::assemble_code(source);
    return translate_code(code.data(), static_cast<std::uint32_t>(code.size()), 0, fuse);
}

std::vector<StepOp> ops_of(const TranslatedCode& code) {
    std::vector<StepOp> ops;
    for (const Step& step : code.steps) ops.push_back(step.op);
    return ops;
}

// A source and the steps it becomes.
struct OpsCase {
    std::string source;
    std::vector<StepOp> ops;
};

// The case's source after "set_locals 3" (the frame's three locals known to
// be there), its steps checked after the set_locals step.
TranslatedCode expect_ops_after_set_locals(const OpsCase& c) {
    std::vector<StepOp> ops = c.ops;
    ops.insert(ops.begin(), StepOp::set_locals);
    TranslatedCode code = translated("set_locals 3\n" + c.source);
    EXPECT_EQ(ops_of(code), ops);
    return code;
}

// The step a target of `step` (its c, d or e) leads to.
const Step& target_of(const TranslatedCode& code, std::size_t step, std::uint32_t Step::*field) {
    return code.steps[step + static_cast<std::int32_t>(code.steps[step].*field)];
}

TEST_F(MachineCodeTest, SequencesBecomeFusedStepsFollowedByTheirPlainSteps) {
    using S = StepOp;
    const OpsCase cases[] = {
        {"push_local 0\npush_number 2\nless\njump_if_false x\nend\nx: end",
         {S::if_less_local_number, S::push_local, S::push_number, S::less, S::jump_if_false, S::end, S::end}},
        // greater of two locals is less with the locals swapped.
        {"push_local 0\npush_local 1\ngreater\njump_if_true x\nend\nx: end",
         {S::if_less_local_local, S::push_local, S::push_local, S::greater, S::jump_if_true, S::end, S::end}},
        {"push_local 0\npush_number 1\nsubtract\npush_argument\nend",
         {S::subtract_local_number, S::push_local, S::push_number, S::subtract, S::push_argument, S::end}},
        {"push_local 0\npush_local 1\nmodulo\nend",
         {S::calculate_local_local, S::push_local, S::push_local, S::modulo, S::end}},
        {"push_local_ref 2\npush_local 2\npush_number 1\nadd\nassign\nend",
         {S::add_to_local, S::push_local_ref, S::push_local, S::push_number, S::add, S::assign, S::end}},
        {"push_local_ref 2\npush_local 1\npush_number 1\nadd\nassign\nend",
         {S::assign_local_number, S::push_local_ref, S::push_local, S::push_number, S::add, S::assign, S::end}},
        {"push_member_ref 0\npush_member 0\npush_local 0\nadd\nassign\nend",
         {S::assign_member_local, S::push_member_ref, S::push_member, S::push_local, S::add, S::assign, S::end}},
        {"push_member_ref 0\npush_member 0\npush_member 1\nmultiply\nassign\nend",
         {S::assign_member_member, S::push_member_ref, S::push_member, S::push_member, S::multiply, S::assign,
          S::end}},
        {"push_local 1\nget_member add\nend", {S::local_member, S::push_local, S::get_member, S::end}},
        {"push_local_ref 1\npush_local 1\nassign\nend",
         {S::ref_and_local, S::push_local_ref, S::push_local, S::assign, S::end}},
        {"push_number 1\npush_argument\nend", {S::argument_number, S::push_number, S::push_argument, S::end}},
        {"push_number 7\nmodulo\nend", {S::remainder_top_number, S::push_number, S::modulo, S::end}},
        {"push_number 7\ndivide\nend", {S::calculate_top_number, S::push_number, S::divide, S::end}},
        {"add\nassign\nend", {S::calculate_assign, S::add, S::assign, S::end}},
        // A comparison whose left operand is on the stack, and a local's truth.
        {"push_number 2\nequal\njump_if_false x\nend\nx: end",
         {S::if_equal_top_number, S::push_number, S::equal, S::jump_if_false, S::end, S::end}},
        {"push_local 1\nless_equal\njump_if_true x\nend\nx: end",
         {S::if_greater_top_local, S::push_local, S::less_equal, S::jump_if_true, S::end, S::end}},
        {"greater_equal\njump_if_true x\nend\nx: end",
         {S::if_less_top_top, S::greater_equal, S::jump_if_true, S::end, S::end}},
        {"push_local 1\njump_if_false x\nend\nx: end",
         {S::if_local, S::push_local, S::jump_if_false, S::end, S::end}},
        {"push_local_ref 2\npush_local 1\nassign\nend",
         {S::copy_local, S::push_local_ref, S::push_local, S::assign, S::end}},
        {"push_local_ref 2\npush_true\nassign\nend",
         {S::set_local, S::push_local_ref, S::push_true, S::assign, S::end}},
        // Not a sequence: a comparison that no conditional jump follows.
        {"push_local 0\npush_number 2\nless\nend", {S::push_local, S::push_number, S::less, S::end}},
    };
    for (const OpsCase& c : cases) {
        SCOPED_TRACE(c.source);
        // The frame's three locals are known to be there after the set_locals.
        std::vector<StepOp> ops = c.ops;
        ops.insert(ops.begin(), S::set_locals);
        EXPECT_EQ(ops_of(translated("set_locals 3\n" + c.source)), ops);
        // Without fusing, every instruction is its plain step alone.
        if (ops[1] > S::invalid) ops.erase(ops.begin() + 1);
        EXPECT_EQ(ops_of(translated("set_locals 3\n" + c.source, false)), ops);
    }
}

TEST_F(MachineCodeTest, OnlySequencesWhoseLocalsAreKnownToBeInTheFrameAreFused) {
    using S = StepOp;
    const OpsCase cases[] = {
        // At the entry the frame holds as many locals as the call passed.
        // (The comparison of the two values on the stack needs no local.)
        {"push_local 0\npush_local 1\nless\njump_if_true x\nx: end",
         {S::push_local, S::push_local, S::if_less_top_top, S::less, S::jump_if_true, S::end}},
        {"set_locals 1\npush_local 0\npush_local 1\nless\njump_if_true x\nx: end",
         {S::set_locals, S::push_local, S::push_local, S::if_less_top_top, S::less, S::jump_if_true, S::end}},
        // The local assigned counts too; the arithmetic on local 0 is fused.
        {"set_locals 1\npush_local_ref 1\npush_local 0\npush_number 1\nadd\nassign\nend",
         {S::set_locals, S::push_local_ref, S::add_local_number, S::push_local, S::push_number, S::add, S::assign,
          S::end}},
        // An argument pushed for a call is a local until the call takes it.
        {"set_locals 1\npush_local 0\npush_argument\npush_local 1\npush_number 1\nadd\npush_global 0\ncall 1\n"
         "push_local 1\npush_local 0\nless\njump_if_true x\nx: end",
         {S::set_locals, S::argument_local, S::push_local, S::push_argument, S::add_local_number, S::push_local,
          S::push_number, S::add, S::push_global, S::call, S::push_local, S::if_less_top_local, S::push_local,
          S::less, S::jump_if_true, S::end}},
        // Two paths that meet with different depths leave it unknown.
        {"set_locals 2\npush_true\njump_if_true x\nset_locals 1\nx: push_local 1\npush_local 0\nless\n"
         "jump_if_true y\ny: end",
         {S::set_locals, S::push_true, S::jump_if_true, S::set_locals, S::push_local, S::push_local,
          S::if_less_top_top, S::less, S::jump_if_true, S::end}},
        // A loop that pushes arguments meets itself with another depth.
        {"set_locals 1\ntop: push_local 0\npush_number 1\nless\njump_if_true x\nx: push_number 1\npush_argument\njump top",
         {S::set_locals, S::push_local, S::if_less_top_number, S::push_number, S::less, S::jump_if_true,
          S::argument_number, S::push_number, S::push_argument, S::jump}},
        // A set_locals that finds its depth is no step; the jumps to it go on.
        {"set_locals 2\nset_locals 2\ntop: set_locals 2\npush_local 1\npush_number 1\nless\njump_if_true top\nend",
         {S::set_locals, S::if_less_local_number, S::push_local, S::push_number, S::less, S::jump_if_true, S::end}},
    };
    for (const OpsCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(ops_of(translated(c.source)), c.ops);
    }
}

TEST_F(MachineCodeTest, ALocalAssignedFromItselfTakesItsRightSideFirst) {
    using S = StepOp;
    const std::string assign_from = "set_locals 2\npush_local_ref 0\npush_local 0\n";
    const OpsCase cases[] = {
        // Neither the reference nor x is pushed; y's steps come first.
        {assign_from + "push_local 1\nget_value\nadd\nassign\nend",
         {S::set_locals, S::push_local, S::get_value, S::add_local_top, S::add, S::assign, S::end}},
        {assign_from + "push_global 0\npush_local 1\npush_argument\ncall 1\nsubtract\nassign\nend",
         {S::set_locals, S::call_global_function, S::push_global, S::argument_local, S::push_local,
          S::push_argument, S::call, S::assign_local_top, S::subtract, S::assign, S::end}},
        // y ends with a number: the compound assignment's step.
        {assign_from + "push_number 2\nadd\nassign\nend",
         {S::set_locals, S::add_to_local, S::push_local_ref, S::push_local, S::push_number, S::add, S::assign,
          S::end}},
        // A jump lands in y, or y takes a reference: the reference is pushed.
        {"set_locals 2\npush_true\njump_if_true y\npush_local_ref 0\npush_local 0\ny: push_local 1\nget_value\nadd\n"
         "assign\nend",
         {S::set_locals, S::push_true, S::jump_if_true, S::ref_and_local, S::push_local_ref, S::push_local,
          S::push_local, S::get_value, S::calculate_assign, S::add, S::assign, S::end}},
        {assign_from + "push_local_ref 1\nget_value\nadd\nassign\nend",
         {S::set_locals, S::ref_and_local, S::push_local_ref, S::push_local, S::push_local_ref, S::get_value,
          S::calculate_assign, S::add, S::assign, S::end}},
        // A call in y takes x's slot as an argument.
        {assign_from + "push_global 0\ncall 2\npush_number 1\npush_argument\npush_number 1\npush_argument\n"
                       "add\nassign\nend",
         {S::set_locals, S::ref_and_local, S::push_local_ref, S::push_local, S::push_global, S::call,
          S::argument_number, S::push_number, S::push_argument, S::argument_number, S::push_number,
          S::push_argument, S::calculate_assign, S::add, S::assign, S::end}},
    };
    for (const OpsCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(ops_of(translated(c.source)), c.ops);
    }
}

TEST_F(MachineCodeTest, FusedBranchesGoWhereTheirJumpsGo) {
    // less_equal is "not b < a": the fused step tests b < a, so its targets
    // are the jump's swapped.
    const TranslatedCode code = translated(
        "set_locals 1\npush_local 0\npush_number 2\nless_equal\njump_if_true yes\njump no\nyes: push_true\nend\n"
        "no: push_false\nend");
    ASSERT_EQ(code.steps[1].op, StepOp::if_greater_local_number);
    EXPECT_EQ(target_of(code, 1, &Step::d).op, StepOp::push_false);
    EXPECT_EQ(target_of(code, 1, &Step::e).op, StepOp::push_true);
}

TEST_F(MachineCodeTest, AJumpIntoASequenceLandsOnItsPlainSteps) {
    const TranslatedCode code = translated(
        "set_locals 1\njump inside\n"
        "back: push_local 0\ninside: push_number 2\nless\njump_if_false back\nend");
    // The entry's jump goes to the push_number of the sequence, which was
    // translated first and so is entered at its middle (there a test of the
    // value on the stack begins); the sequence translated from `back` then
    // stays plain and jumps there too.
    const Step& inside = target_of(code, 1, &Step::c);
    EXPECT_EQ(inside.op, StepOp::if_less_top_number);
    for (const Step& step : code.steps) EXPECT_NE(step.op, StepOp::if_less_local_number);
}

TEST_F(MachineCodeTest, JumpsToJumpsAndToEndTakeTheirShortcut) {
    const TranslatedCode code = translated("jump a\na: jump b\nb: end");
    EXPECT_EQ(code.steps[0].op, StepOp::end);
    const TranslatedCode chain = translated("push_true\njump_if_true a\nend\na: jump b\nb: push_false\nend");
    EXPECT_EQ(target_of(chain, 1, &Step::c).op, StepOp::push_false);
}

TEST_F(MachineCodeTest, ALoopTestsAtItsFoot) {
    // The jump back becomes a copy of the loop's test, with its targets;
    // where it does not decide, it goes to the test it copies.
    const TranslatedCode code = translated(
        "set_locals 1\ntop: push_local 0\npush_number 3\nless\njump_if_false out\n"
        "push_local_ref 0\npush_local 0\npush_number 1\nadd\nassign\njump top\nout: push_void\nend");
    ASSERT_EQ(code.steps[1].op, StepOp::if_less_local_number);
    std::size_t foot = 0;
    for (std::size_t i = 2; i < code.steps.size(); ++i) {
        EXPECT_NE(code.steps[i].op, StepOp::jump);
        if (code.steps[i].op == StepOp::if_less_local_number) foot = i;
    }
    ASSERT_NE(foot, 0u);
    EXPECT_EQ(&target_of(code, foot, &Step::d), &target_of(code, 1, &Step::d));
    EXPECT_EQ(&target_of(code, foot, &Step::e), &target_of(code, 1, &Step::e));
    EXPECT_EQ(&target_of(code, foot, &Step::plain), &code.steps[1]);
    EXPECT_EQ(target_of(code, 1, &Step::plain).op, StepOp::push_local);
}

TEST_F(MachineCodeTest, InvalidOrCutOffInstructionsBecomeInvalidSteps) {
    EXPECT_EQ(ops_of(translated(".byte 48")), std::vector<StepOp>{StepOp::invalid});
    // push_number needs four operand bytes; the code ends after two.
    EXPECT_EQ(ops_of(translated("push_true\n.byte 6 0 0")), (std::vector<StepOp>{StepOp::push_true, StepOp::invalid}));
    // A name without its zero byte.
    EXPECT_EQ(ops_of(translated(".byte 44 120 121")), std::vector<StepOp>{StepOp::invalid});
    const auto program = Program::started("declare_function body f\nend\nbody: push_true\n.byte 6 0");
    const VMError error = test::vm_error([&] { program->call("f"); });
    EXPECT_STREQ(error.what(), "Internal error: Invalid opcode");
    EXPECT_EQ(program->offset(error.position()), 11 + 1 + 1);  // past the cut-off opcode
}

// What a run gives: the result's type and text, or the error and the
// offset it reports.
// An error's position is told as an offset into the program whose code
// holds it: `program`'s own, or `other`'s (a callee of another program).
std::string outcome(const std::function<ScriptValue()>& run, const Program& program,
                    const Program* other = nullptr) {
    try {
        const ScriptValue result = run();
        return result.type_name() + " " + result.to_string();
    } catch (const VMError& error) {
        const std::uint8_t* at = error.position();
        const bool elsewhere = other && !program.holds(at) && other->holds(at);
        return std::string("error ") + error.what() + (elsewhere ? " in the other program at " : " at ") +
               std::to_string((elsewhere ? *other : program).offset(at));
    } catch (const TSError& error) {
        return std::string("error ") + error.what();
    }
}

// The operands every table runs: numbers of every kind, including those
// that compare unlike numbers (NaN, signed zeros), and values the fast paths
// leave to the general ones.
std::vector<ScriptValue> operands() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    return {num(7),    num(2),         num(-3),    num(0),     num(-0.0f), num(nan), num(inf),
            num(-inf), num(1.5f),      str("3"),   str("a"),   ScriptValue::from_bool(true),
            ScriptValue()};
}

std::string text_of(const ScriptValue& v) { return v.type_name() + "(" + v.to_string() + ")"; }

// An outcome without the error's position, to compare runs of different code.
std::string without_position(const std::string& outcome) { return outcome.substr(0, outcome.rfind(" at ")); }

// Runs f(a, b) of a program with and without fused steps; both outcomes
// must agree, and the one is returned.
std::string run_both(const std::string& source, const ScriptValue& a, const ScriptValue& b) {
    std::string outcomes[2];
    for (const bool fusing : {true, false}) {
        const auto program = Program::started(source, nullptr, fusing);
        outcomes[fusing] = outcome([&] { return program->call("f", {a, b}); }, *program);
        position_stack.clear();
    }
    EXPECT_EQ(outcomes[1], outcomes[0]) << "fused and plain steps differ";
    return outcomes[1];
}

constexpr const char* arithmetic[] = {"add",        "subtract",        "multiply",        "divide",
                                      "modulo",     "number_add",      "number_subtract", "number_multiply",
                                      "number_divide"};

TEST_F(MachineCodeTest, AFusedStepGoesOnRightPastItsPlainSteps) {
    // The loop's test is translated before its body, so the code after the
    // counter's step at the body's end lies behind it: a jump back, here
    // the copy of the test, follows its plain steps, and honours a stop
    // request as every jump back does.
    const std::string body = "set_locals 1\njump test\ntop: push_local_ref 0\npush_local 0\npush_number 1\nadd\nassign\n"
                             "test: push_local 0\npush_number 5\nless\njump_if_true top\npush_local 0\nend\n";
    const TranslatedCode code = translated(body);
    std::size_t counter = 0;
    while (counter < code.steps.size() && code.steps[counter].op != StepOp::add_to_local) ++counter;
    ASSERT_LT(counter, code.steps.size());
    const std::size_t after = counter + 1 + sequence_length(StepOp::add_to_local);
    ASSERT_LT(after, code.steps.size());
    EXPECT_EQ(code.steps[after].op, StepOp::if_less_local_number);
    EXPECT_LT(static_cast<std::int32_t>(code.steps[after].d), 0);
    const auto program = Program::started("declare_function body f\nend\nbody: " + body);
    EXPECT_EQ(outcome([&] { return program->call("f", {num(0)}); }, *program), "<number> 5");
    request_stop();
    const std::string stopped = outcome([&] { return program->call("f", {num(0)}); }, *program);
    clear_stop_request();
    EXPECT_EQ(stopped.rfind(std::string("error ") + stop_request_message, 0), 0u) << stopped;
}

TEST_F(MachineCodeTest, LoopsGoWhereThePlainStepsGo) {
    // f(a, b): while (a <op> 3) { a := b; b := 9 }, then a. The second time
    // round the test at the loop's foot meets b, whatever it is.
    for (const char* right : {"push_number 3", "push_local 2"}) {
        for (const char* comparison : {"less", "less_equal", "equal"}) {
            const std::string source = std::string("declare_function body f\nend\nbody: set_locals 3\n") +
                                       "push_local_ref 2\npush_number 3\nassign\n"
                                       "top: push_local 0\n" + right + "\n" + comparison + "\njump_if_false out\n"
                                       "push_local_ref 0\npush_local 1\nassign\n"
                                       "push_local_ref 1\npush_number 9\nassign\njump top\n"
                                       "out: push_local 0\nend\n";
            for (const ScriptValue& a : operands()) {
                for (const ScriptValue& b : operands()) {
                    SCOPED_TRACE(std::string(right) + " " + comparison + " " + text_of(a) + " " + text_of(b));
                    run_both(source, a, b);
                }
            }
        }
    }
    // A loop that never ends still stops when asked.
    const auto program = Program::started(
        "declare_function body f\nend\nbody: set_locals 2\n"
        "top: push_local 0\npush_number 3\nless\njump_if_false out\njump top\nout: push_void\nend\n");
    request_stop();
    const std::string stopped = outcome([&] { return program->call("f", {num(0), num(0)}); }, *program);
    clear_stop_request();
    EXPECT_EQ(stopped.rfind(std::string("error ") + stop_request_message, 0), 0u) << stopped;
}

TEST_F(MachineCodeTest, ArithmeticOnLocalsGivesWhatThePlainStepsGive) {
    for (const char* op : arithmetic) {
        const std::string header = "declare_function body f\nend\nbody: set_locals 2\n";
        // Local and local, to the value stack and to the argument list of a
        // call of the identity function g; local and number.
        const std::string on_locals = header + "push_local 0\npush_local 1\n" + op + "\nend\n";
        const std::string as_argument = "declare_function body f\ndeclare_function g_body g\nend\n"
                                        "body: set_locals 2\npush_global 1\npush_local 0\npush_local 1\n" +
                                        std::string(op) + "\npush_argument\ncall 1\nend\ng_body: set_locals 1\npush_local 0\nend\n";
        for (const ScriptValue& a : operands()) {
            for (const ScriptValue& b : operands()) {
                SCOPED_TRACE(std::string(op) + " " + text_of(a) + " " + text_of(b));
                const std::string plain = run_both(on_locals, a, b);
                EXPECT_EQ(without_position(run_both(as_argument, a, b)), without_position(plain));
                if (b.is(ClassNumber::instance())) {
                    const std::string number_form = header + "push_local 0\npush_number " +
                                                    std::to_string(b.to_number()) + "\n" + op + "\nend\n";
                    // The number after a value that is already on top.
                    const std::string top_form = header + "push_local 0\nget_value\npush_number " +
                                                 std::to_string(b.to_number()) + "\n" + op + "\nend\n";
                    if (std::isfinite(b.to_number())) {
                        EXPECT_EQ(without_position(run_both(number_form, a, b)),
                                  without_position(run_both(top_form, a, b)));
                    }
                }
            }
        }
    }
}

TEST_F(MachineCodeTest, NumberFastPathsGiveWhatTheValueClassesGive) {
    // The plain steps on two numbers take their fast path; the classes'
    // operations are the general one.
    struct Binary {
        const char* op;
        std::function<ScriptValue(const ScriptValue&, const ScriptValue&)> general;
    };
    auto boolean = [](bool b) { return ScriptValue::from_bool(b); };
    const Binary binaries[] = {
        {"add", [](const ScriptValue& l, const ScriptValue& r) { return l.add(r); }},
        {"subtract", [](const ScriptValue& l, const ScriptValue& r) { return l.subtract(r); }},
        {"multiply", [](const ScriptValue& l, const ScriptValue& r) { return r.multiply(l); }},
        {"divide", [](const ScriptValue& l, const ScriptValue& r) { return l.divide(r); }},
        {"modulo",
         [](const ScriptValue& l, const ScriptValue& r) { return num(std::fmod(l.to_number(), r.to_number())); }},
        {"less", [&](const ScriptValue& l, const ScriptValue& r) { return boolean(l.less(r)); }},
        {"less_equal", [&](const ScriptValue& l, const ScriptValue& r) { return boolean(!r.less(l)); }},
        {"equal", [](const ScriptValue& l, const ScriptValue& r) { return l.equals(r); }},
        {"greater_equal", [&](const ScriptValue& l, const ScriptValue& r) { return boolean(!l.less(r)); }},
        {"greater", [&](const ScriptValue& l, const ScriptValue& r) { return boolean(r.less(l)); }},
        {"not_equal", [&](const ScriptValue& l, const ScriptValue& r) { return boolean(l.less(r) || r.less(l)); }},
    };
    for (const Binary& binary : binaries) {
        const std::string source = std::string("declare_function body f\nend\nbody: set_locals 2\npush_local 0\n"
                                               "push_local 1\n") + binary.op + "\nend\n";
        for (const ScriptValue& a : operands()) {
            for (const ScriptValue& b : operands()) {
                if (!a.is(ClassNumber::instance()) || !b.is(ClassNumber::instance())) continue;
                SCOPED_TRACE(std::string(binary.op) + " " + text_of(a) + " " + text_of(b));
                const ScriptValue expected = binary.general(a, b);
                EXPECT_EQ(run_both(source, a, b), expected.type_name() + " " + expected.to_string());
            }
        }
    }
}

TEST_F(MachineCodeTest, BranchesOnLocalsGoWhereThePlainStepsGo) {
    constexpr const char* comparisons[] = {"less",          "less_equal", "equal",
                                           "greater_equal", "greater",    "not_equal"};
    for (const char* comparison : comparisons) {
        for (const char* jump : {"jump_if_true", "jump_if_false"}) {
            for (const bool number_right : {false, true}) {
                for (const ScriptValue& a : operands()) {
                    for (const ScriptValue& b : operands()) {
                        if (number_right && (!b.is(ClassNumber::instance()) || !std::isfinite(b.to_number())))
                            continue;
                        SCOPED_TRACE(std::string(comparison) + " " + jump + " " + text_of(a) + " " + text_of(b));
                        const std::string right =
                            number_right ? "push_number " + std::to_string(b.to_number()) : "push_local 1";
                        run_both(std::string("declare_function body f\nend\nbody: set_locals 2\npush_local 0\n") +
                                     right + "\n" + comparison + "\n" + jump +
                                     " yes\npush_number 0\nend\nyes: push_number 1\nend\n",
                                 a, b);
                    }
                }
            }
        }
    }
}

TEST_F(MachineCodeTest, BranchesOnValuesOnTheStackGoWhereThePlainStepsGo) {
    // get_value keeps local 0 out of the local sequences: it is on the
    // stack when the comparison's right operand comes.
    constexpr const char* comparisons[] = {"less",          "less_equal", "equal",
                                           "greater_equal", "greater",    "not_equal"};
    const std::string tail = " yes\npush_number 0\nend\nyes: push_number 1\nend\n";
    for (const char* comparison : comparisons) {
        for (const char* jump : {"jump_if_true", "jump_if_false"}) {
            for (const ScriptValue& a : operands()) {
                for (const ScriptValue& b : operands()) {
                    SCOPED_TRACE(std::string(comparison) + " " + jump + " " + text_of(a) + " " + text_of(b));
                    const std::string header =
                        "declare_function body f\nend\nbody: set_locals 2\npush_local 0\nget_value\n";
                    const std::string branch = std::string(comparison) + "\n" + jump + tail;
                    const std::string on_local = run_both(header + "push_local 1\n" + branch, a, b);
                    EXPECT_EQ(run_both(header + "push_local 1\nget_value\n" + branch, a, b), on_local);
                    if (b.is(ClassNumber::instance()) && std::isfinite(b.to_number())) {
                        const std::string number = "push_number " + std::to_string(b.to_number()) + "\n";
                        EXPECT_EQ(run_both(header + number + branch, a, b), on_local);
                    }
                }
            }
        }
    }
    // A local's own truth.
    for (const char* jump : {"jump_if_true", "jump_if_false"}) {
        for (const ScriptValue& a : operands()) {
            SCOPED_TRACE(std::string(jump) + " " + text_of(a));
            const std::string header = "declare_function body f\nend\nbody: set_locals 2\npush_local 0\n";
            run_both(header + jump + tail, a, num(0));
        }
    }
    // And as a loop's test, copied to its foot: while (a) { a := b; b := false }, then a.
    for (const ScriptValue& a : operands()) {
        for (const ScriptValue& b : operands()) {
            SCOPED_TRACE("loop " + text_of(a) + " " + text_of(b));
            run_both("declare_function body f\nend\nbody: set_locals 2\n"
                     "top: push_local 0\njump_if_false out\npush_local_ref 0\npush_local 1\nassign\n"
                     "push_local_ref 1\npush_false\nassign\njump top\nout: push_local 0\nend\n",
                     a, b);
        }
    }
}

TEST_F(MachineCodeTest, LocalsAssignedALocalOrAConstantHoldWhatThePlainStepsStore) {
    // b := a, b := 5, b := true, b := false, then b: over old values of b
    // that count (a text) and new ones that count or are references.
    const std::string header = "declare_function body f\nend\nbody: set_locals 3\n";
    for (const ScriptValue& a : operands()) {
        for (const ScriptValue& b : operands()) {
            SCOPED_TRACE(text_of(a) + " " + text_of(b));
            EXPECT_EQ(run_both(header + "push_local_ref 1\npush_local 0\nassign\npush_local 1\nend\n", a, b),
                      a.type_name() + " " + a.to_string());
            EXPECT_EQ(run_both(header + "push_local_ref 1\npush_number 5\nassign\npush_local 1\nend\n", a, b),
                      "<number> 5");
            EXPECT_EQ(run_both(header + "push_local_ref 1\npush_true\nassign\npush_local 1\nend\n", a, b),
                      "<boolean> true");
            EXPECT_EQ(run_both(header + "push_local_ref 1\npush_false\nassign\npush_local 1\nend\n", a, b),
                      "<boolean> false");
            // A reference that local 2 holds is read through by the plain steps.
            run_both(header +
                         "push_local_ref 2\npush_local_ref 0\nassign\npush_local_ref 1\npush_local 2\n"
                         "assign\npush_local 1\nend\n",
                     a, b);
        }
    }
}

TEST_F(MachineCodeTest, ACallsResultIsReadAndDroppedAsThePlainStepsDo) {
    // r returns a reference to g, which the caller's get_value reads
    // through; s returns its argument and v void, which the caller's pops drop.
    const std::string source =
        "declare_variable g\ndeclare_function r_body r\ndeclare_function s_body s\n"
        "declare_function v_body v\ndeclare_function body f\n"
        "end\nr_body: set_locals 0\npush_global_ref 0\nend\ns_body: set_locals 1\npush_local 0\nend\n"
        "v_body: set_locals 0\npush_void\nend\n"
        "body: set_locals 2\npush_global_ref 0\npush_local 0\nassign\n"
        "push_local 1\npush_argument\npush_global 2\ncall 1\npop\npush_global 3\ncall 0\npop\n"
        "push_global 1\ncall 0\nget_value\nend\n";
    for (const ScriptValue& a : operands()) {
        for (const ScriptValue& b : operands()) {
            SCOPED_TRACE(text_of(a) + " " + text_of(b));
            EXPECT_EQ(run_both(source, a, b), a.type_name() + " " + a.to_string());
        }
    }
}

TEST_F(MachineCodeTest, CompoundAssignmentsStoreWhatThePlainStepsStore) {
    // Into a local: local 2 := a <op> b, then local 2. Into a member of an
    // instance of C: n := m <op> b after m := a, then n.
    const std::string into_local_header = "declare_function body f\nend\nbody: set_locals 3\n";
    const std::string into_member =
        "begin_class C\ndeclare_variable m\ndeclare_variable n\ndeclare_function run_body run\nend_class\n"
        "declare_function body f\nend\n"
        "run_body: set_locals 2\npush_member_ref 0\npush_local 0\nassign\n"
        "push_member_ref 1\npush_member 0\npush_local 1\n%op%\nassign\npush_member 1\nend\n"
        "body: set_locals 2\npush_local 0\npush_argument\npush_local 1\npush_argument\n"
        "push_global 0\ncall 0\nget_member run\ncall 2\nend\n";
    // The same with b in member k: n := m <op> k.
    const std::string from_members =
        "begin_class C\ndeclare_variable m\ndeclare_variable n\ndeclare_variable k\n"
        "declare_function run_body run\nend_class\ndeclare_function body f\nend\n"
        "run_body: set_locals 2\npush_member_ref 0\npush_local 0\nassign\n"
        "push_member_ref 2\npush_local 1\nassign\n"
        "push_member_ref 1\npush_member 0\npush_member 2\n%op%\nassign\npush_member 1\nend\n"
        "body: set_locals 2\npush_local 0\npush_argument\npush_local 1\npush_argument\n"
        "push_global 0\ncall 0\nget_member run\ncall 2\nend\n";
    for (const char* op : arithmetic) {
        std::string member_source = into_member;
        member_source.replace(member_source.find("%op%"), 4, op);
        std::string members_source = from_members;
        members_source.replace(members_source.find("%op%"), 4, op);
        for (const ScriptValue& a : operands()) {
            for (const ScriptValue& b : operands()) {
                SCOPED_TRACE(std::string(op) + " " + text_of(a) + " " + text_of(b));
                const std::string stored = run_both(into_local_header + "push_local_ref 2\npush_local 0\npush_local 1\n" +
                                                        op + "\nassign\npush_local 2\nend\n",
                                                    a, b);
                EXPECT_EQ(without_position(run_both(member_source, a, b)), without_position(stored));
                EXPECT_EQ(without_position(run_both(members_source, a, b)), without_position(stored));
            }
        }
    }
    // A local out of the frame is the plain steps' error.
    const std::string out_of_frame = "declare_function body f\nend\nbody: set_locals 2\n"
                                     "push_local_ref 5\npush_local 0\npush_number 1\nadd\nassign\npush_local 0\nend\n";
    EXPECT_EQ(run_both(out_of_frame, num(1), num(2)).rfind("error Internal error: Invalid local reference", 0), 0u);
}

TEST_F(MachineCodeTest, ArithmeticBeforeAnAssignStoresWhatThePlainStepsStore) {
    // a <op> b stored through a local, a global and a member reference, and
    // through a number, which is no reference. get_value keeps the operands
    // out of the local sequences.
    const std::string operands_of = "push_local 0\nget_value\npush_local 1\nget_value\n";
    const std::string header = "declare_variable g\ndeclare_function body f\nend\nbody: set_locals 3\n";
    const std::string into_member =
        "begin_class C\ndeclare_variable n\ndeclare_function run_body run\nend_class\n"
        "declare_function body f\nend\n"
        "run_body: set_locals 2\npush_member_ref 0\n" + operands_of + "%op%\nassign\npush_member 0\nend\n"
        "body: set_locals 2\npush_local 0\npush_argument\npush_local 1\npush_argument\n"
        "push_global 0\ncall 0\nget_member run\ncall 2\nend\n";
    for (const char* op : arithmetic) {
        std::string member_source = into_member;
        member_source.replace(member_source.find("%op%"), 4, op);
        const std::string tail = operands_of + op + "\nassign\n";
        for (const ScriptValue& a : operands()) {
            for (const ScriptValue& b : operands()) {
                SCOPED_TRACE(std::string(op) + " " + text_of(a) + " " + text_of(b));
                const std::string stored =
                    without_position(run_both(header + "push_local_ref 2\n" + tail + "push_local 2\nend\n", a, b));
                EXPECT_EQ(without_position(run_both(header + "push_global_ref 0\n" + tail + "push_global 0\nend\n", a, b)),
                          stored);
                EXPECT_EQ(without_position(run_both(member_source, a, b)), stored);
                run_both(header + "push_number 1\n" + tail + "push_local 2\nend\n", a, b);
            }
        }
    }
}

TEST_F(MachineCodeTest, ALocalUpdatedFromItselfIsWhatThePlainStepsStore) {
    // a := a <op> y, with y b read through, a * b, or the identity g(b):
    // y runs first, then a is read and the result stored into it, or the
    // reference and a go below y for the plain steps. And a counter's step,
    // a := a + 2.
    const std::string header = "declare_function body f\ndeclare_function g_body g\nend\n"
                               "g_body: set_locals 1\npush_local 0\nend\nbody: set_locals 2\n";
    const std::string counter = header + "push_local_ref 0\npush_local 0\npush_number 2\nadd\nassign\npush_local 0\nend\n";
    const char* const right_sides[] = {"push_local 1\nget_value\n", "push_local 0\npush_local 1\nmultiply\n",
                                       "push_global 1\npush_local 1\npush_argument\ncall 1\n"};
    for (const char* op : arithmetic) {
        for (const char* right : right_sides) {
            const std::string source = header + "push_local_ref 0\npush_local 0\n" + right + op +
                                       "\nassign\npush_local 0\nend\n";
            for (const ScriptValue& a : operands()) {
                for (const ScriptValue& b : operands()) {
                    SCOPED_TRACE(std::string(op) + " " + right + text_of(a) + " " + text_of(b));
                    run_both(source, a, b);
                    if (op == arithmetic[0] && right == right_sides[0] && b.is_void()) run_both(counter, a, b);
                }
            }
        }
    }
    const std::string out_of_frame = "declare_function body f\nend\nbody: set_locals 2\n"
                                     "push_local_ref 5\npush_local 5\nassign\npush_void\nend\n";
    EXPECT_EQ(run_both(out_of_frame, num(1), num(2)).rfind("error Internal error: Invalid local", 0), 0u);
}

TEST_F(MachineCodeTest, StoresOverAnInstanceReleaseIt) {
    // An instance kept in a global runs: n := C(); n := 5 (plain assign);
    // n := C(); m := 1; n := m + 2 (compound). Each overwritten instance must
    // go, so only the kept one is left.
    const std::string source =
        "begin_class C\ndeclare_variable m\ndeclare_variable n\ndeclare_function run_body run\nend_class\n"
        "declare_variable keep\ndeclare_function body f\nend\n"
        "run_body: set_locals 0\n"
        "push_member_ref 1\npush_global 0\ncall 0\nassign\n"
        "push_member_ref 1\npush_number 5\nassign\n"
        "push_member_ref 1\npush_global 0\ncall 0\nassign\n"
        "push_member_ref 0\npush_number 1\nassign\n"
        "push_member_ref 1\npush_member 0\npush_number 2\nadd\nassign\n"
        "push_member 1\nend\n"
        "body: set_locals 0\npush_global_ref 1\npush_global 0\ncall 0\nassign\n"
        "push_global 1\nget_member run\ncall 0\nend\n";
    for (const bool fusing : {true, false}) {
        SCOPED_TRACE(fusing ? "fused" : "plain");
        const auto program = Program::started(source, nullptr, fusing);
        EXPECT_EQ(program->call("f").to_number(), 3.0f);
        std::vector<ClassRecord> records;
        program->machine->collect_classes(records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].value, 1);
    }
}

TEST_F(MachineCodeTest, ABlocksLocalsGoAtItsEndAndComeBackVoid) {
    // A block's locals (set_locals 3 inside a body of one) hold a number
    // and then an instance; at the block's end the instance must be
    // released, and the next block's locals start void.
    const std::string source = "begin_class C\ndeclare_variable m\nend_class\ndeclare_function body f\nend\n"
                               "body: set_locals 1\n"
                               "set_locals 3\npush_local_ref 1\npush_number 5\nassign\nset_locals 1\n"
                               "set_locals 3\npush_local_ref 2\npush_global 0\ncall 0\nassign\n"
                               "set_locals 1\nset_locals 3\npush_local 2\nend\n";
    for (const bool fusing : {true, false}) {
        SCOPED_TRACE(fusing ? "fused" : "plain");
        const auto program = Program::started(source, nullptr, fusing);
        EXPECT_EQ(outcome([&] { return program->call("f"); }, *program), "<void> ");
        std::vector<ClassRecord> records;
        program->machine->collect_classes(records);
        for (const ClassRecord& record : records) EXPECT_EQ(record.value, 0) << "an instance was kept";
    }
}

TEST_F(MachineCodeTest, LocalMembersAreWhatGetMemberGives) {
    // f(a, b): a's member of the name; instances of C carry m = 5.
    const std::string classes =
        "begin_class C\ndeclare_variable m\ndeclare_function set_body set\nend_class\n"
        "declare_function body f\ndeclare_function make_body make\nend\n"
        "set_body: set_locals 0\npush_member_ref 0\npush_number 5\nassign\npush_void\nend\n"
        "make_body: set_locals 1\npush_local_ref 0\npush_global 0\ncall 0\nassign\n"
        "push_local 0\nget_member set\ncall 0\npop\npush_local 0\nend\n";
    for (const char* name : {"m", "missing", "type_string", "extension", "member", "set"}) {
        SCOPED_TRACE(name);
        const std::string source = classes + "body: set_locals 2\npush_local 0\nget_member " + name + "\nend\n";
        const auto maker = Program::started(source);
        const ScriptValue instance = maker->call("make");
        for (const ScriptValue& a : {instance, num(4), str("text"), ScriptValue()}) {
            SCOPED_TRACE(text_of(a));
            run_both(source, a, ScriptValue());
        }
    }
}

TEST_F(MachineCodeTest, AMethodCalledOnALocalIsOneStepBeforeTheStepsItStandsFor) {
    using S = StepOp;
    const OpsCase cases[] = {
        {"push_local 1\nget_member m\ncall 0\nend",
         {S::call_local_method, S::local_member, S::push_local, S::get_member, S::call, S::end}},
        {"push_local 1\nget_member m\npush_local 2\npush_argument\ncall 1\nend",
         {S::call_local_method, S::local_member, S::push_local, S::get_member, S::argument_local,
          S::push_local, S::push_argument, S::call, S::end}},
        {"push_local 1\nget_member m\npush_number 2\npush_argument\ncall 1\nend",
         {S::call_local_method, S::local_member, S::push_local, S::get_member, S::argument_number,
          S::push_number, S::push_argument, S::call, S::end}},
        // Other arguments, any number of them, take their list.
        {"push_local 1\nget_member m\npush_number 2\npush_argument\npush_local 2\npush_number 3\nmodulo\n"
         "push_argument\ncall 2\nend",
         {S::call_method_arguments, S::local_member, S::push_local, S::get_member, S::argument_number,
          S::push_number, S::push_argument, S::calculate_local_number, S::push_local, S::push_number,
          S::modulo, S::push_argument, S::call, S::end}},
        // An argument of another kind, and a local not known to be in the
        // frame, stay the steps they were.
        {"push_local 1\nget_member m\npush_void\npush_argument\ncall 1\nend",
         {S::local_member, S::push_local, S::get_member, S::push_void, S::push_argument, S::call, S::end}},
        {"push_local 1\nget_member m\npush_local 7\npush_argument\ncall 1\nend",
         {S::local_member, S::push_local, S::get_member, S::push_local, S::push_argument, S::call, S::end}},
    };
    for (const OpsCase& c : cases) {
        SCOPED_TRACE(c.source);
        const TranslatedCode code = expect_ops_after_set_locals(c);
        if (code.steps[1].op == S::call_method_arguments) {
            // It names its call step, whose cache it shares, and the member
            // step's cache; its arguments' recipes are the call's.
            ASSERT_EQ(code.steps[1 + code.steps[1].plain].op, S::call);
            EXPECT_EQ(code.steps[1].d, code.steps[1 + code.steps[1].plain].d);
            EXPECT_EQ(code.steps[1].e, code.steps[2].e);
            ASSERT_EQ(code.steps[1].b, 2);
            EXPECT_EQ(code.arguments[code.steps[1].c].shape, ArgumentRecipe::Shape::number);
            EXPECT_EQ(code.arguments[code.steps[1].c + 1].shape, ArgumentRecipe::Shape::local_number);
            EXPECT_EQ(code.arguments[code.steps[1].c + 1].op, static_cast<std::uint8_t>(Opcode::modulo));
            continue;
        }
        if (code.steps[1].op != S::call_local_method) continue;
        // It shares the member step's and the call's caches, and its callee
        // returns past the call.
        const std::size_t call = 1 + call_local_method_length(code.steps[1].kind);
        ASSERT_EQ(code.steps[call].op, S::call);
        EXPECT_EQ(code.steps[1].d, code.steps[call].d);
        EXPECT_EQ(code.steps[1].e, code.steps[2].e);
    }
    // A jump into the sequence leaves it to the plain steps.
    EXPECT_EQ(ops_of(translated("set_locals 3\npush_true\njump_if_true x\npush_local 1\nget_member m\n"
                                "x: push_number 2\npush_argument\ncall 1\nend"))[3],
              S::local_member);
}

TEST_F(MachineCodeTest, MethodCallsOnALocalGiveWhatThePlainStepsGive) {
    // f(a, b) calls a.<name>(<argument>), three times on one program: the
    // first call interns the name, the second fills the member cache, the
    // third may take the step. Instances of C carry v = 5, and their
    // `other` holds another instance's get method; fail fails.
    const std::string classes =
        "begin_class C\ndeclare_variable v\ndeclare_variable other\ndeclare_function add_body add\n"
        "declare_function get_body get\ndeclare_function set_body set\ndeclare_function fail_body fail\n"
        "end_class\ndeclare_function body f\ndeclare_function make_body make\nend\n"
        "add_body: set_locals 1\npush_member 0\npush_local 0\nadd\nend\n"
        "fail_body: set_locals 0\npush_void\npush_void\nadd\nend\n"
        "get_body: set_locals 0\npush_member 0\nend\n"
        "set_body: set_locals 1\npush_member_ref 0\npush_number 5\nassign\npush_member_ref 1\npush_local 0\n"
        "assign\npush_void\nend\n"
        "make_body: set_locals 2\npush_local_ref 0\npush_global 0\ncall 0\nassign\n"
        "push_local_ref 1\npush_global 0\ncall 0\nassign\n"
        "push_local 1\nget_member set\npush_void\npush_argument\ncall 1\npop\n"
        "push_local 0\nget_member set\npush_local 1\nget_member get\npush_argument\ncall 1\npop\n"
        "push_local 0\nend\n";
    const auto maker = Program::started(classes + "body: end\n");
    const ScriptValue instance = maker->call("make");
    auto three_calls = [&](const std::string& source, const ScriptValue& a, const ScriptValue& b) {
        std::string outcomes[2];
        for (const bool fusing : {true, false}) {
            const auto program = Program::started(source, nullptr, fusing);
            for (int round = 0; round < 3; ++round)
                outcomes[fusing] += outcome([&] { return program->call("f", {a, b}); }, *program, maker.get()) + "; ";
            position_stack.clear();
        }
        EXPECT_EQ(outcomes[1], outcomes[0]) << "fused and plain steps differ";
        return outcomes[1];
    };
    for (const char* call : {"get_member get\ncall 0", "get_member add\npush_local 1\npush_argument\ncall 1",
                             "get_member add\npush_number 2\npush_argument\ncall 1",
                             "get_member get\npush_number 2\npush_argument\ncall 1", "get_member add\ncall 0",
                             "get_member other\ncall 0", "get_member v\ncall 0", "get_member missing\ncall 0",
                             "get_member fail\ncall 0"}) {
        const std::string source = classes + "body: set_locals 3\npush_local 0\n" + call + "\nend\n";
        for (const ScriptValue& a : {instance, num(4), str("text"), ScriptValue()}) {
            for (const ScriptValue& b : {num(3), str("x")}) {
                SCOPED_TRACE(std::string(call) + " " + text_of(a) + " " + text_of(b));
                const std::string outcomes = three_calls(source, a, b);
                if (call == std::string("get_member fail\ncall 0") && a.type_name() == instance.type_name()) {
                    EXPECT_EQ(outcomes.rfind("error Operator", 0), 0u) << outcomes;
                }
            }
        }
    }
    EXPECT_EQ(three_calls(classes + "body: set_locals 3\npush_local 0\nget_member add\npush_local 1\npush_argument\n"
                                    "call 1\nend\n",
                          instance, num(3)),
              "<number> 8; <number> 8; <number> 8; ");
}

TEST_F(MachineCodeTest, AMethodCalledOnAnInstanceOfAGoneProgramIsThePlainStepsError) {
    // The caller's steps fill their caches with the maker's class, then
    // meet its instance again once the maker, and its classes, are gone.
    const std::string maker_source =
        "begin_class C\ndeclare_variable v\ndeclare_function get_body get\nend_class\n"
        "declare_function make_body make\nend\nget_body: set_locals 0\npush_member 0\nend\n"
        "make_body: set_locals 0\npush_global 0\ncall 0\nend\n";
    for (const char* call :
         {"get_member get\ncall 0", "get_member get\npush_local 1\npush_argument\ncall 1",
          "get_member get\npush_number 1\npush_argument\npush_number 2\npush_argument\ncall 2"}) {
        std::string outcomes[2];
        for (const bool fusing : {true, false}) {
            SCOPED_TRACE(std::string(call) + (fusing ? " fused" : " plain"));
            auto maker = Program::started(maker_source);
            const ScriptValue instance = maker->call("make");
            const auto caller =
                Program::started("declare_function body f\nend\nbody: set_locals 2\npush_local 0\n" +
                                     std::string(call) + "\nend\n",
                                 nullptr, fusing);
            for (int round = 0; round < 3; ++round)
                EXPECT_EQ(outcome([&] { return caller->call("f", {instance, num(1)}); }, *caller), "<void> ");
            maker.reset();
            outcomes[fusing] = outcome([&] { return caller->call("f", {instance, num(1)}); }, *caller);
            position_stack.clear();
        }
        EXPECT_EQ(outcomes[1], outcomes[0]);
        EXPECT_EQ(outcomes[1].rfind("error ", 0), 0u) << outcomes[1];
    }
}

TEST_F(MachineCodeTest, AMethodOfAnotherInstanceKeepsThatInstanceWhileItRuns) {
    // c.other holds the get method of an instance (v = 9) that nothing
    // else holds; get drops it (through holder, which holds c, v = 7) and
    // then reads its own member. c.other() must count the method it calls; c's own methods are
    // called through the same step.
    const std::string source =
        "begin_class C\ndeclare_variable v\ndeclare_variable other\ndeclare_function hold_body hold\n"
        "declare_function drop_body drop\ndeclare_function get_body get\ndeclare_function mark_body mark\n"
        "end_class\n"
        "declare_variable holder\ndeclare_function body f\nend\n"
        "hold_body: set_locals 1\npush_member_ref 1\npush_local 0\nassign\npush_member_ref 0\npush_number 7\n"
        "assign\npush_void\nend\n"
        "drop_body: set_locals 0\npush_member_ref 1\npush_void\nassign\npush_void\nend\n"
        "mark_body: set_locals 0\npush_member_ref 0\npush_number 9\nassign\npush_void\nend\n"
        "get_body: set_locals 0\npush_global 1\nget_member drop\ncall 0\npop\npush_member 0\nend\n"
        "body: set_locals 3\n"
        "push_local_ref 2\npush_global 0\ncall 0\nassign\npush_global_ref 1\npush_local 2\nassign\n"
        "push_local_ref 1\npush_global 0\ncall 0\nassign\n"
        "push_local 2\nget_member hold\npush_void\npush_argument\ncall 1\npop\n"
        "push_local 1\nget_member mark\ncall 0\npop\n"
        "push_local 2\nget_member hold\npush_local 1\nget_member get\npush_argument\ncall 1\npop\n"
        "push_local_ref 1\npush_void\nassign\n"
        "push_local 2\nget_member other\ncall 0\nend\n";
    for (const bool fusing : {true, false}) {
        SCOPED_TRACE(fusing ? "fused" : "plain");
        const auto program = Program::started(source, nullptr, fusing);
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(outcome([&] { return program->call("f", {num(0), num(0)}); }, *program), "<number> 9");
            std::vector<ClassRecord> records;
            program->machine->collect_classes(records);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].value, 1);  // c, which holder keeps
        }
    }
}

TEST_F(MachineCodeTest, AFunctionCalledFromAGlobalIsOneStepBeforeTheStepsItStandsFor) {
    using S = StepOp;
    const OpsCase cases[] = {
        {"push_global 0\ncall 0\nend", {S::call_global_function, S::push_global, S::call, S::end}},
        {"push_global 0\npush_local 1\npush_argument\ncall 1\nend",
         {S::call_global_function, S::push_global, S::argument_local, S::push_local, S::push_argument,
          S::call, S::end}},
        {"push_global 0\npush_number 2\npush_argument\ncall 1\nend",
         {S::call_global_function, S::push_global, S::argument_number, S::push_number, S::push_argument,
          S::call, S::end}},
        {"push_global 0\npush_local 1\npush_number 2\nnumber_subtract\npush_argument\ncall 1\nend",
         {S::call_global_function, S::push_global, S::subtract_local_number, S::push_local, S::push_number,
          S::number_subtract, S::push_argument, S::call, S::end}},
        // A quotient and several arguments take a list of them.
        {"push_global 0\npush_local 1\npush_number 2\ndivide\npush_argument\ncall 1\nend",
         {S::call_function_arguments, S::push_global, S::calculate_local_number, S::push_local,
          S::push_number, S::divide, S::push_argument, S::call, S::end}},
        {"push_global 0\npush_number 2\npush_argument\npush_local 1\npush_local 2\nadd\npush_argument\n"
         "push_local 0\npush_argument\ncall 3\nend",
         {S::call_function_arguments, S::push_global, S::argument_number, S::push_number, S::push_argument,
          S::add_local_local, S::push_local, S::push_local, S::add, S::push_argument, S::argument_local,
          S::push_local, S::push_argument, S::call, S::end}},
        // An argument of another kind, a count that does not fit the
        // arguments, and a global that is not called stay the steps they were.
        {"push_global 0\npush_void\npush_argument\npush_number 3\npush_argument\ncall 2\nend",
         {S::push_global, S::push_void, S::push_argument, S::argument_number, S::push_number,
          S::push_argument, S::call, S::end}},
        {"push_global 0\npush_number 2\npush_argument\npush_number 3\npush_argument\ncall 1\nend",
         {S::push_global, S::argument_number, S::push_number, S::push_argument, S::argument_number,
          S::push_number, S::push_argument, S::call, S::end}},
        {"push_global 0\npop\nend", {S::push_global, S::pop, S::end}},
        // A method of the running instance, by its member.
        {"push_member 4\npush_local 1\npush_argument\npush_number 3\npush_argument\ncall 2\nend",
         {S::call_own_method, S::push_member, S::argument_local, S::push_local, S::push_argument,
          S::argument_number, S::push_number, S::push_argument, S::call, S::end}},
        {"push_member 4\ncall 0\nend", {S::call_own_method, S::push_member, S::call, S::end}},
        {"push_member 4\npush_number 3\nadd\nend",
         {S::push_member, S::calculate_top_number, S::push_number, S::add, S::end}},
    };
    for (const OpsCase& c : cases) {
        SCOPED_TRACE(c.source);
        const TranslatedCode code = expect_ops_after_set_locals(c);
        if (takes_argument_list(code.steps[1].op)) {
            // It names its call step, whose cache it shares.
            ASSERT_EQ(code.steps[1 + code.steps[1].plain].op, S::call);
            EXPECT_EQ(code.steps[1].d, code.steps[1 + code.steps[1].plain].d);
            continue;
        }
        if (code.steps[1].op != S::call_global_function) continue;
        const std::size_t call = 1 + call_global_function_length(code.steps[1].kind);
        ASSERT_EQ(code.steps[call].op, S::call);
        EXPECT_EQ(code.steps[1].d, code.steps[call].d);
    }
}

TEST_F(MachineCodeTest, FunctionCallsFromAGlobalGiveWhatThePlainStepsGive) {
    // f(a, b) calls g(<argument>) three times (the third finds the cache
    // filled); g returns its argument with a mark. Globals 0, 2, 3 and 4
    // hold g, a number, fail (which fails) and nothing.
    const std::string header =
        "declare_function g_body g\ndeclare_function body f\ndeclare_variable n\ndeclare_function fail_body fail\n"
        "push_global_ref 2\npush_number 4\nassign\nend\n"
        "g_body: set_locals 1\npush_local 0\npush_string \"!\"\nadd\nend\n"
        "fail_body: set_locals 1\npush_void\npush_void\nadd\nend\n";
    for (const char* global : {"0", "2", "3", "4"}) {
        for (const char* argument : {"", "push_local 0\npush_argument\n", "push_number 2\npush_argument\n",
                                     "push_local 0\npush_number 2\nadd\npush_argument\n",
                                     "push_local 0\npush_number 2\nnumber_multiply\npush_argument\n"}) {
            const std::string call = std::string("push_global ") + global + "\n" + argument + "call " +
                                     (*argument ? "1" : "0") + "\n";
            const std::string source = header + "body: set_locals 2\n" + call + "pop\n" + call + "pop\n" + call +
                                       "end\n";
            for (const ScriptValue& a : operands()) {
                SCOPED_TRACE(call + text_of(a));
                const std::string outcome = run_both(source, a, ScriptValue());
                if (global == std::string("3")) {
                    EXPECT_EQ(outcome.rfind("error Operator", 0), 0u) << outcome;
                }
            }
        }
    }
}

TEST_F(MachineCodeTest, CallsWithListsOfArgumentsGiveWhatThePlainStepsGive) {
    // f(a, b) makes c (a C, v = 7, whose `other` holds d's m) and d (a D,
    // w = 50), then makes one call, three times on one program (the first
    // call interns, the second fills the caches, the third may take the
    // step). g(x, y) = 100x + y; C.m(x, y) = v + 10x + y; D.m(x, y) = w - x - y;
    // C.own calls its own drop(x + 1, y), which empties global n first; via
    // calls `other`; h(o, y) = o.m(1, y) sees both classes.
    const std::string source =
        "begin_class C\ndeclare_variable v\ndeclare_variable other\ndeclare_function m_body m\n"
        "declare_function own_body own\ndeclare_function via_body via\ndeclare_function init_body init\n"
        "declare_function drop_body drop\nend_class\n"
        "begin_class D\ndeclare_variable w\ndeclare_function dm_body m\ndeclare_function dinit_body "
        "init\nend_class\n"
        "declare_function g_body g\ndeclare_function body f\ndeclare_variable n\ndeclare_function h_body h\n"
        "push_global_ref 4\npush_number 4\nassign\nend\n"
        "g_body: set_locals 2\npush_local 0\npush_number 100\nmultiply\npush_local 1\nadd\nend\n"
        "h_body: set_locals 2\npush_local 0\nget_member m\npush_number 1\npush_argument\npush_local "
        "1\npush_argument\n"
        "call 2\nend\n"
        "m_body: set_locals 2\npush_member 0\npush_local 0\npush_number 10\nmultiply\nadd\npush_local "
        "1\nadd\nend\n"
        "dm_body: set_locals 2\npush_member 0\npush_local 0\nsubtract\npush_local 1\nsubtract\nend\n"
        "own_body: set_locals 2\npush_member 6\npush_local 0\npush_number 1\nadd\npush_argument\npush_local "
        "1\n"
        "push_argument\ncall 2\nend\n"
        "drop_body: set_locals 2\npush_global_ref 4\npush_void\nassign\npush_member 0\npush_local "
        "0\npush_number 10\n"
        "multiply\nadd\npush_local 1\nadd\nend\n"
        "via_body: set_locals 2\npush_member 1\npush_local 0\npush_argument\npush_local "
        "1\npush_argument\ncall 2\nend\n"
        "init_body: set_locals 2\npush_member_ref 0\npush_local 0\nassign\npush_member_ref 1\npush_local "
        "1\nassign\n"
        "push_void\nend\n"
        "dinit_body: set_locals 1\npush_member_ref 0\npush_local 0\nassign\npush_void\nend\n"
        "body: set_locals 5\n"
        "push_local_ref 2\npush_global 0\ncall 0\nassign\npush_local_ref 3\npush_global 1\ncall 0\nassign\n"
        "push_local 3\nget_member init\npush_number 50\npush_argument\ncall 1\npop\n"
        "push_local 2\nget_member init\npush_number 7\npush_argument\npush_local 3\nget_member "
        "m\npush_argument\n"
        "call 2\npop\n";
    struct Case {
        const char* call;
        const char* seven_three;  // f(7, 3) each time
    };
    const Case cases[] = {
        {"push_global 2\npush_local 0\npush_argument\npush_local 1\npush_argument\ncall 2", "<number> 703"},
        {"push_global 2\npush_local 0\npush_number 1\nsubtract\npush_argument\npush_local 1\npush_local 0\n"
         "number_multiply\npush_argument\ncall 2",
         "<number> 621"},
        {"push_global 2\npush_local 0\npush_local 1\ndivide\npush_argument\npush_local 0\npush_number "
         "3\nmodulo\n"
         "push_argument\ncall 2",
         nullptr},
        // More arguments than g takes, and fewer.
        {"push_global 2\npush_number 2\npush_argument\npush_local 0\npush_argument\npush_local "
         "1\npush_argument\n"
         "call 3",
         "<number> 207"},
        {"push_global 2\npush_local 0\npush_local 1\nadd\npush_argument\ncall 1", nullptr},
        // A global that holds no function.
        {"push_global 4\npush_local 0\npush_argument\npush_local 1\npush_argument\ncall 2", nullptr},
        {"push_local 2\nget_member m\npush_local 0\npush_argument\npush_local 1\npush_number 2\nmultiply\n"
         "push_argument\ncall 2",
         "<number> 83"},
        {"push_local 3\nget_member m\npush_local 0\npush_argument\npush_local 1\npush_argument\ncall 2",
         "<number> 40"},
        {"push_local 2\nget_member own\npush_local 0\npush_argument\npush_local 1\npush_argument\ncall 2",
         "<number> 90"},
        // `other` holds another instance's method, of another class.
        {"push_local 2\nget_member via\npush_local 0\npush_argument\npush_local 1\npush_argument\ncall 2",
         "<number> 40"},
        {"push_global 5\npush_local 2\npush_argument\npush_local 1\npush_argument\ncall 2\n"
         "push_global 5\npush_local 3\npush_argument\npush_local 1\npush_argument\ncall 2\nadd",
         "<number> 66"},
        // c held by global n alone, which drop empties while own runs.
        {"push_global_ref 4\npush_local 2\nassign\npush_local_ref 2\npush_void\nassign\n"
         "push_global 4\nget_member own\npush_local 0\npush_argument\npush_local 1\npush_argument\ncall 2",
         "<number> 90"},
    };
    for (const Case& c : cases) {
        const std::string program_source = source + c.call + "\nend\n";
        for (const ScriptValue& a : operands()) {
            for (const ScriptValue& b : {num(3), num(0), str("x"), ScriptValue()}) {
                SCOPED_TRACE(std::string(c.call) + " " + text_of(a) + " " + text_of(b));
                std::string outcomes[2];
                for (const bool fusing : {true, false}) {
                    const auto program = Program::started(program_source, nullptr, fusing);
                    for (int round = 0; round < 3; ++round)
                        outcomes[fusing] += outcome(
                                                [&] {
                                                    return program->call("f", {a, b});
                                                },
                                                *program) +
                                            "; ";
                    position_stack.clear();
                }
                EXPECT_EQ(outcomes[1], outcomes[0]) << "fused and plain steps differ";
                if (c.seven_three && text_of(a) == text_of(num(7)) && text_of(b) == text_of(num(3))) {
                    const std::string expected = std::string(c.seven_three) + "; ";
                    EXPECT_EQ(outcomes[1], expected + expected + expected);
                }
            }
        }
    }
}

TEST_F(MachineCodeTest, AFunctionThatReplacesItsOwnGlobalRunsToItsEnd) {
    // g(x) replaces itself with h (x * 2) when x > 5, dropping the last
    // reference to its own function value, and goes on: x + 1.
    const std::string source =
        "declare_function g_body g\ndeclare_function h_body h\ndeclare_function body f\nend\n"
        "g_body: set_locals 1\npush_local 0\npush_number 5\ngreater\njump_if_false keep\n"
        "push_global_ref 0\npush_global 1\nassign\nkeep: push_local 0\npush_number 1\nadd\nend\n"
        "h_body: set_locals 1\npush_local 0\npush_number 2\nmultiply\nend\n"
        "body: set_locals 2\npush_global 0\npush_local 0\npush_argument\ncall 1\nend\n";
    for (const bool fusing : {true, false}) {
        SCOPED_TRACE(fusing ? "fused" : "plain");
        const auto program = Program::started(source, nullptr, fusing);
        std::string outcomes;
        for (const float x : {1.0f, 1.0f, 1.0f, 9.0f, 1.0f, 9.0f})
            outcomes += outcome([&] { return program->call("f", {num(x), num(0)}); }, *program) + "; ";
        EXPECT_EQ(outcomes, "<number> 2; <number> 2; <number> 2; <number> 10; <number> 2; <number> 18; ");
    }
}

}  // namespace
}  // namespace kvr::script
