#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/language/handle_table.h"
#include "script/language/machine_test_support.h"
#include "script/language/operands.h"
#include "script/vector_classes.h"
#include "utility/math/math_types.h"

namespace kvr::script {
namespace {

using test::num;
using test::Program;
using test::spy;
using test::SpyClass;
using test::str;
using test::TestLibrary;
using test::vm_error;

// The stacks are process-wide: every test starts and ends with them empty.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override { position_stack.clear(); }
    void TearDown() override {
        EXPECT_EQ(value_stack.size(), 0u);
        EXPECT_EQ(local_stack.size(), 0u);
    }
};

// A program whose function f runs `body` and returns what it leaves first.
std::unique_ptr<Program> function_f(const std::string& body, Library* parent = nullptr) {
    return Program::started("declare_function body f\nend\nbody:\n" + body + "\nend\n", parent);
}

struct OpcodeSemantics {
    const char* body;
    const char* type;
    const char* text;
};

// What each instruction leaves, through the value classes' operations.
constexpr OpcodeSemantics opcode_semantics[] = {
    {"push_number 2\npush_number 3\nadd", "<number>", "5"},
    {"push_number 2\npush_number 3\nsubtract", "<number>", "-1"},
    {"push_number 2\npush_number 3\nmultiply", "<number>", "6"},
    {"push_number 3\npush_number 2\ndivide", "<number>", "1.5"},
    {"push_number -7\npush_number 3\nmodulo", "<number>", "-1"},
    {"push_number 7\npush_number -3\nmodulo", "<number>", "1"},
    {"push_number 2\nnegate", "<number>", "-2"},
    {"push_string \"2\"\npush_string \"3\"\nnumber_add", "<number>", "5"},
    {"push_string \"7\"\npush_number 2\nnumber_subtract", "<number>", "5"},
    {"push_true\npush_number 4\nnumber_multiply", "<number>", "4"},
    {"push_number 1\npush_number 4\nnumber_divide", "<number>", "0.25"},
    {"push_number 2\npush_string \"3\"\nadd", "<number>", "5"},
    {"push_string \"a\"\npush_string \"b\"\nadd", "<string>", "ab"},
    {"push_number 2\npush_number 2\nless", "<boolean>", "false"},
    {"push_number 2\npush_number 2\nless_equal", "<boolean>", "true"},
    {"push_number 2\npush_number 2\nequal", "<boolean>", "true"},
    {"push_number 2\npush_number 2\ngreater_equal", "<boolean>", "true"},
    {"push_number 2\npush_number 2\ngreater", "<boolean>", "false"},
    {"push_number 2\npush_number 2\nnot_equal", "<boolean>", "false"},
    {"push_number 1\npush_number 2\nless", "<boolean>", "true"},
    {"push_number 1\npush_number 2\nless_equal", "<boolean>", "true"},
    {"push_number 1\npush_number 2\nequal", "<boolean>", "false"},
    {"push_number 1\npush_number 2\ngreater_equal", "<boolean>", "false"},
    {"push_number 1\npush_number 2\ngreater", "<boolean>", "false"},
    {"push_number 1\npush_number 2\nnot_equal", "<boolean>", "true"},
    {"push_string \"a\"\npush_string \"a\"\nequal", "<boolean>", "true"},
    {"push_string \"a\"\npush_string \"b\"\nless", "<boolean>", "true"},
    {"push_string \"a\"\npush_string \"b\"\ngreater", "<boolean>", "false"},
    {"push_number 1\npush_string \"1\"\nnot_equal", "<boolean>", "true"},
    {"push_string \"4.5\"\nto_number", "<number>", "4.5"},
    {"push_number 3\nto_string", "<string>", "3"},
    {"push_number 0\nto_boolean", "<boolean>", "false"},
    {"push_number 0.5\nto_boolean", "<boolean>", "true"},
    {"push_void\nto_boolean", "<boolean>", "false"},
    {"push_true", "<boolean>", "true"},
    {"push_false", "<boolean>", "false"},
    {"push_void", "<void>", ""},
    {"push_string \"\"", "<string>", ""},
    {"push_number 1\npush_number 2\npop", "<number>", "1"},
    {"push_number 1\npush_number 2\ndiscard", "<number>", "1"},
    {"jump skip\npush_number 1\nskip:\npush_number 2", "<number>", "2"},
    {"push_void\njump_if_false yes\npush_number 0\nend\nyes:\npush_number 1", "<number>", "1"},
    {"push_number 1\njump_if_false yes\npush_number 0\nend\nyes:\npush_number 1", "<number>", "0"},
    {"push_number 1\njump_if_true yes\npush_number 0\nend\nyes:\npush_number 1", "<number>", "1"},
    {"push_string \"\"\njump_if_true yes\npush_number 0\nend\nyes:\npush_number 1", "<number>", "0"},
    {"push_number 5\nget_member type_string", "<string>", "<number>"},
    {"push_number 5\nget_value", "<number>", "5"},
    {"set_locals 1\npush_local 0", "<void>", ""},
    {"set_locals 1\npush_local_ref 0\npush_number 9\nassign\npush_local 0", "<number>", "9"},
    {"set_locals 1\npush_local_ref 0\npush_number 9\nassign\npush_local_ref 0\nget_value", "<number>", "9"},
    {"set_locals 1\npush_local_ref 0\nget_member type_string", "<string>", "&<void>"},
    {"set_locals 1\npush_local_ref 0\nto_number", "<number>", "-1"},
    {"set_locals 1\npush_local_ref 0\nto_boolean", "<boolean>", "true"},
};

TEST_F(MachineTest, EachOpcodeLeavesWhatTheValueClassesGive) {
    for (const OpcodeSemantics& semantics : opcode_semantics) {
        SCOPED_TRACE(semantics.body);
        const auto program = function_f(semantics.body);
        const ScriptValue result = program->call("f");
        EXPECT_EQ(result.type_name(), semantics.type);
        EXPECT_EQ(result.to_string(), semantics.text);
        EXPECT_EQ(value_stack.size(), 0u);
    }
}

// Comparisons of two numbers branch without making a boolean, and the jump
// after a conditional one is taken without its own dispatch: every branch
// must still go where the comparison's boolean sends it.
TEST_F(MachineTest, ComparisonsBranchAsTheirBooleansDo) {
    const char* const comparisons[] = {"less", "less_equal", "equal", "greater_equal", "greater", "not_equal"};
    const char* const operands[] = {
        "push_number 1\npush_number 2",   "push_number 2\npush_number 2",     "push_number 2\npush_number 1",
        "push_number nan\npush_number 1", "push_number nan\npush_number nan", "push_number 1\npush_string \"1\"",
    };
    for (const char* comparison : comparisons) {
        for (const char* pair : operands) {
            const std::string test = std::string(pair) + "\n" + comparison + "\n";
            const bool truth = function_f(test)->call("f").to_bool();
            for (const bool on_true : {false, true}) {
                SCOPED_TRACE(test + (on_true ? "jump_if_true" : "jump_if_false"));
                // Not taken, the conditional jump goes on through the jump
                // after it, past a `push_number 7`.
                const auto program = function_f(test + (on_true ? "jump_if_true" : "jump_if_false") +
                                                 " taken\njump onward\npush_number 7\nend\nonward:\n"
                                                 "push_number 0\nend\ntaken:\npush_number 1");
                EXPECT_EQ(program->call("f").to_number(), truth == on_true ? 1.0f : 0.0f);
            }
        }
    }
}

// "member" and "extension" are answered for every value, also for an
// instance whose class declares them: a local's member read must not take
// them from the row.
TEST_F(MachineTest, EveryValuesOwnMembersWinOverTheClasses) {
    const auto program = Program::started(R"(
        begin_class Shadow
        declare_variable member
        declare_variable extension
        end_class
        declare_function member_body read_member
        declare_function extension_body read_extension
        end
    member_body:
        set_locals 1
        push_local 0
        get_member member
        end
    extension_body:
        set_locals 1
        push_local 0
        get_member extension
        end
    )");
    const ScriptValue shadow = program->machine->get_member(idstring("Shadow")).call_without_arguments();
    for (const char* name : {"member", "extension"}) {
        const ScriptValue read = program->call((std::string("read_") + name).c_str(), {shadow});
        EXPECT_FALSE(read.is_void()) << name;  // the class's variables are void
        EXPECT_EQ(read.type_name(), shadow.get_member(idstring(name), true).type_name()) << name;
    }
}

TEST_F(MachineTest, NumberOperationsFollowIeeeArithmetic) {
    EXPECT_TRUE(std::isinf(function_f("push_number 1\npush_number 0\ndivide")->call("f").to_number()));
    EXPECT_TRUE(std::isnan(function_f("push_number 1\npush_number 0\nmodulo")->call("f").to_number()));
}

TEST_F(MachineTest, NumberTimesVectorIsTheVectorsProduct) {
    TestLibrary library;
    library.members["v"] = ScriptValue::from_vector3({1, 2, 3});
    for (const char* order : {"push_number 2\npush_global 0", "push_global 0\npush_number 2"}) {
        SCOPED_TRACE(order);
        const auto program = Program::started(std::string("import v\ndeclare_function body f\nend\nbody:\n") +
                                              order + "\nmultiply\nend\n",
                                              &library);
        EXPECT_EQ(program->call("f").to_vector3().y, 4.0f);
    }
}

TEST_F(MachineTest, InvalidOpcodesAreReportedNotRun) {
    for (const int byte : {48, 100, 255}) {
        const auto program = std::make_unique<Program>("push_number 1\n.byte " + std::to_string(byte) + "\nend\n");
        const VMError error = vm_error([&] { program->machine->start(program->code.data(), static_cast<std::uint32_t>(program->code.size())); });
        EXPECT_STREQ(error.what(), "Internal error: Invalid opcode");
        EXPECT_EQ(program->offset(error.position()), 6) << byte;  // just past the bad byte
    }
}

TEST_F(MachineTest, ErrorsCarryTheInstructionPosition) {
    const auto program = function_f(
        "push_number 1\n"
        "get_member nope\n"  // at 6: the position is past the name
        "end\n");
    const std::uint32_t body = 11;  // declare_function (1 + 4 + 5), then end
    const VMError missing = vm_error([&] { program->call("f"); });
    EXPECT_STREQ(missing.what(), "cant find member: nope in type <number>");
    EXPECT_EQ(program->offset(missing.position()), body + 5 + 1 + 5);

    const auto calls_a_number = function_f("push_number 1\ncall 0");
    const VMError not_callable = vm_error([&] { calls_a_number->call("f"); });
    EXPECT_STREQ(not_callable.what(), "cant call this thing (type: <number>)");
    EXPECT_EQ(calls_a_number->offset(not_callable.position()), body + 5 + 1);
}

TEST_F(MachineTest, ImportTakesTheParentsMemberAsAGlobal) {
    TestLibrary library;
    library.members["answer"] = num(42);
    const auto program = Program::started("import answer\ndeclare_variable x\nend\n", &library);
    ASSERT_EQ(program->machine->globals().size(), 2u);
    EXPECT_EQ(program->global(0).to_number(), 42.0f);
    EXPECT_TRUE(program->global(1).is_void());

    for (Library* parent : {static_cast<Library*>(&library), static_cast<Library*>(nullptr)}) {
        const auto missing = std::make_unique<Program>("import missing\nend\n", parent);
        const VMError error = vm_error([&] { missing->machine->start(missing->code.data(), static_cast<std::uint32_t>(missing->code.size())); });
        EXPECT_STREQ(error.what(), "Script error: Cant find object to import (missing)");
        EXPECT_EQ(missing->offset(error.position()), 1 + 8);
    }
}

TEST_F(MachineTest, GlobalNamesFindFunctionsAndClassesNotVariables) {
    const auto program = Program::started(
        "declare_variable v\ndeclare_function body f\nbegin_class C\nend_class\nend\n"
        "body: push_number 7\nend\n");
    ScriptVM& machine = *program->machine;
    EXPECT_TRUE(machine.get_member(idstring("v")).is_void());
    EXPECT_FALSE(machine.has_member(idstring("v")));
    EXPECT_EQ(machine.get_member(idstring("f")).type_name(), "<function>");
    EXPECT_EQ(machine.get_member(idstring("C")).type_name(), "<class factory>");
    EXPECT_TRUE(machine.has_function(idstring("f")));
    EXPECT_FALSE(machine.has_function(idstring("C")));
    EXPECT_TRUE(program->call("unknown").is_void());
    EXPECT_FALSE(machine.has_function(idstring("unknown")));
    EXPECT_EQ(machine.get_member(idstring("f")).call_without_arguments().to_number(), 7.0f);
    EXPECT_EQ(machine.to_value().get_member(idstring("f"), true).type_name(), "<function>");
}

TEST_F(MachineTest, NameOperandsAreInternedOnTheirFirstRun) {
    const auto program = function_f("push_number 1\nget_member type_string");
    const std::size_t name = 11 + 5 + 1;  // past declare_function, end, push_number, get_member
    EXPECT_NE(program->code[name], 0);
    EXPECT_EQ(program->call("f").to_string(), "<number>");
    EXPECT_EQ(program->code[name], 0);
    EXPECT_EQ(interned_name_id(&program->code[name]), idstring("type_string").id());
    EXPECT_EQ(program->code[name + 4], 12);
    EXPECT_EQ(program->call("f").to_string(), "<number>");
}

// Function g(a, b) = a - b; f calls it with (10, 4).
constexpr const char* two_functions =
    "declare_function f_body f\n"
    "declare_function g_body g\n"
    "end\n"
    "f_body:\n"
    "  push_number 10\n  push_argument\n  push_number 4\n  push_argument\n"
    "  push_global 1\n  call 2\n  end\n"
    "g_body:\n"
    "  set_locals 2\n  push_local 0\n  push_local 1\n  subtract\n  end\n";

TEST_F(MachineTest, CallPassesArgumentsAsTheFirstLocals) {
    const auto program = Program::started(two_functions);
    EXPECT_EQ(program->call("f").to_number(), 6.0f);
    EXPECT_EQ(program->call("g", {num(1), num(3)}).to_number(), -2.0f);
    EXPECT_EQ(position_stack.size(), 0u);
}

TEST_F(MachineTest, RecursionComputesFibonacci) {
    const auto program = Program::started(
        "declare_function fib_body fib\nend\n"
        "fib_body:\n"
        "  set_locals 1\n"
        "  push_local 0\n  push_number 2\n  less\n  jump_if_false recurse\n"
        "  push_local 0\n  end\n"
        "recurse:\n"
        "  push_local 0\n  push_number 1\n  subtract\n  push_argument\n  push_global 0\n  call 1\n"
        "  push_local 0\n  push_number 2\n  subtract\n  push_argument\n  push_global 0\n  call 1\n"
        "  add\n  end\n");
    EXPECT_EQ(program->call("fib", {num(15)}).to_number(), 610.0f);
}

TEST_F(MachineTest, LoopsRunByJumps) {
    // sum = 0; i = 1; while (i <= 10) { sum = sum + i; i = i + 1 }
    const auto program = function_f(
        "set_locals 2\n"
        "push_local_ref 0\npush_number 0\nassign\n"
        "push_local_ref 1\npush_number 1\nassign\n"
        "loop:\n"
        "push_local 1\npush_number 10\nless_equal\njump_if_false done\n"
        "push_local_ref 0\npush_local 0\npush_local 1\nadd\nassign\n"
        "push_local_ref 1\npush_local 1\npush_number 1\nadd\nassign\n"
        "jump loop\n"
        "done:\npush_local 0");
    EXPECT_EQ(program->call("f").to_number(), 55.0f);
}

TEST_F(MachineTest, FrameGuardKeepsTheResultCountAndReleasesTheRest) {
    SpyClass& counter = SpyClass::instance();
    TestLibrary library;
    library.members["a"] = spy(1);
    library.members["b"] = spy(2);
    library.members["c"] = spy(3);
    {
        const auto program = Program::started(
            "import a\nimport b\nimport c\n"
            "declare_function none_body none\ndeclare_function three_body three\n"
            "declare_function first_two_body first_two\nend\n"
            "none_body: end\n"
            "three_body: push_global 0\npush_global 1\npush_global 2\nend\n"
            "first_two_body: set_locals 2\npush_local 1\nend\n",
            &library);
        library.members.clear();

        EXPECT_TRUE(program->call("none").is_void());
        const ScriptValue first = program->call("three");
        EXPECT_EQ(first.payload(), 1u);
        EXPECT_EQ(counter.counts[2], 1);  // only the global holds b
        EXPECT_EQ(counter.counts[3], 1);

        // Five arguments into a frame of two locals: the other three go.
        EXPECT_EQ(program->call("first_two", {spy(10), spy(11), spy(12), spy(13), spy(14)}).payload(), 11u);
        for (std::uint32_t payload = 10; payload <= 14; ++payload) EXPECT_EQ(counter.counts[payload], 0);
    }
    EXPECT_TRUE(counter.balanced());
}

// A script call's return releases the callee's locals that count, whether
// it has one or several, and wherever among them they lie.
TEST_F(MachineTest, AScriptCallsReturnReleasesTheCalleesLocalsThatCount) {
    SpyClass& counter = SpyClass::instance();
    TestLibrary library;
    library.members["a"] = spy(1);
    {
        const auto program = Program::started(
            "import a\ndeclare_function f_body f\ndeclare_function g_body g\ndeclare_function h_body h\nend\n"
            "f_body: push_global 0\npush_argument\npush_global 2\ncall 1\npop\n"
            "push_global 0\npush_argument\npush_number 1\npush_argument\npush_global 3\ncall 2\npop\n"
            "push_number 1\npush_argument\npush_global 0\npush_argument\npush_global 3\ncall 2\nend\n"
            "g_body: set_locals 1\npush_number 7\nend\n"
            "h_body: set_locals 2\npush_number 7\nend\n",
            &library);
        library.members.clear();
        EXPECT_EQ(program->call("f").to_number(), 7.0f);
        EXPECT_EQ(counter.counts[1], 1);  // only the global holds a
    }
    EXPECT_TRUE(counter.balanced());
}

// f calls g, g calls h, and h fails.
constexpr const char* three_deep =
    "declare_function f_body f\ndeclare_function g_body g\ndeclare_function h_body h\nend\n"
    "f_body: set_locals 3\npush_number 1\npush_argument\npush_global 1\ncall_g: call 1\nend\n"
    "g_body: set_locals 2\npush_number 1\npush_number 2\npush_global 2\ncall_h: call 0\nend\n"
    "h_body: set_locals 1\npush_number 1\npush_number 2\nfail: get_member missing\nend\n";

TEST_F(MachineTest, AnErrorThreeCallsDeepRestoresTheStacks) {
    const auto program = Program::started(three_deep);
    const test::Assembly assembly = test::assemble(three_deep);
    for (int i = 0; i < 7; ++i) value_stack.push(num(static_cast<float>(i)));
    local_stack.push(num(99));

    const VMError error = vm_error([&] { program->call("f"); });
    EXPECT_STREQ(error.what(), "cant find member: missing in type <number>");
    // The innermost position wins: past the name of h's get_member.
    EXPECT_EQ(program->offset(error.position()), assembly.labels.at("fail") + 1 + 8);
    // The call instructions in progress, outermost first.
    ASSERT_EQ(position_stack.size(), 2u);
    EXPECT_EQ(program->offset(position_stack[0]), assembly.labels.at("call_g"));
    EXPECT_EQ(program->offset(position_stack[1]), assembly.labels.at("call_h"));
    EXPECT_EQ(value_stack.size(), 7u);
    EXPECT_EQ(value_stack.top().to_number(), 6.0f);
    EXPECT_EQ(local_stack.size(), 1u);

    // A call that returns leaves them as it found them too.
    EXPECT_STREQ(vm_error([&] { program->call("h"); }).what(), "cant find member: missing in type <number>");
    EXPECT_EQ(value_stack.size(), 7u);
    EXPECT_EQ(local_stack.size(), 1u);
    position_stack.clear();
    value_stack.resize(0);
    local_stack.resize(0);
}

TEST_F(MachineTest, ThreeNestedScriptCallsLeaveThreePositions) {
    const auto program = Program::started(
        "declare_function a_body a\ndeclare_function b_body b\ndeclare_function c_body c\n"
        "declare_function d_body d\nend\n"
        "a_body: push_global 1\ncall 0\nend\n"
        "b_body: push_global 2\ncall 0\nend\n"
        "c_body: push_global 3\ncall 0\nend\n"
        "d_body: push_void\ncall 0\nend\n");
    const VMError error = vm_error([&] { program->call("a"); });
    EXPECT_STREQ(error.what(), "cant call this thing (type: <void>)");
    EXPECT_EQ(position_stack.size(), 4u);
    position_stack.clear();
    EXPECT_EQ(program->call("unknown").type_name(), "<void>");
}

// f calls g in the loop, g calls the native with no arguments, which calls
// h; h calls k in the loop, and k calls the native with one argument, which
// looks at the calls in progress, or fails.
constexpr const char* through_a_native =
    "import native\ndeclare_function f_body f\ndeclare_function g_body g\n"
    "declare_function h_body h\ndeclare_function k_body k\nend\n"
    "f_body: push_global 2\ncall_g: call 0\nend\n"
    "g_body: push_global 0\ncall_outer: call 0\nend\n"
    "h_body: push_global 4\ncall_k: call 0\nend\n"
    "k_body: push_number 1\npush_argument\npush_global 0\ncall_inner: call 1\nend\n";

TEST_F(MachineTest, CallPositionsListLoopAndNativeCallsInTheOrderMade) {
    const test::Assembly assembly = test::assemble(through_a_native);
    std::vector<std::ptrdiff_t> expected;
    for (const char* label : {"call_g", "call_outer", "call_k", "call_inner"})
        expected.push_back(static_cast<std::ptrdiff_t>(assembly.labels.at(label)));
    test::FakeFunctionClass& native = test::FakeFunctionClass::instance();
    TestLibrary library;
    library.members["native"] = native.make_value(0);
    const auto program = Program::started(through_a_native, &library);
    auto offsets = [&](const std::vector<const std::uint8_t*>& positions) {
        std::vector<std::ptrdiff_t> found;
        for (const std::uint8_t* position : positions) found.push_back(program->offset(position));
        return found;
    };

    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "after an error" : "while running");
        std::vector<std::ptrdiff_t> seen;
        native.body = [&](ArgumentList& arguments) {
            if (arguments.empty()) return program->call("h");
            seen = offsets(call_positions());
            if (fails) throw TSError("failed");
            return num(1);
        };
        if (fails) {
            EXPECT_STREQ(vm_error([&] { program->call("f"); }).what(), "failed");
            // The frames left moved their positions to the position stack.
            std::vector<const std::uint8_t*> left;
            for (std::uint32_t i = 0; i < position_stack.size(); ++i) left.push_back(position_stack[i]);
            EXPECT_EQ(offsets(left), expected);
            EXPECT_EQ(offsets(call_positions()), expected);
        } else {
            EXPECT_EQ(program->call("f").to_number(), 1.0f);
            EXPECT_EQ(position_stack.size(), 0u);
            EXPECT_TRUE(call_positions().empty());
        }
        EXPECT_EQ(seen, expected);
        position_stack.clear();
    }
    native.body = nullptr;
}

TEST_F(MachineTest, NativeCalleesGetTheArgumentsInOrder) {
    test::FakeFunctionClass& native = test::FakeFunctionClass::instance();
    std::string seen;
    native.body = [&seen](ArgumentList& arguments) {
        for (const ScriptValue& argument : arguments) seen += argument.to_string() + ",";
        return str("done");
    };
    TestLibrary library;
    library.members["native"] = native.make_value(0);
    const auto program = Program::started(
        "import native\ndeclare_function body f\nend\n"
        "body: push_number 1\npush_argument\npush_string \"two\"\npush_argument\npush_global 0\ncall 2\nend\n",
        &library);
    EXPECT_EQ(program->call("f").to_string(), "done");
    EXPECT_EQ(seen, "1,two,");
    EXPECT_TRUE(call_arguments.empty());
    native.body = nullptr;
}

// A native callee that runs a script whose calls reach natives too (a
// scene drawn by a member runs a unit's scripts): its own arguments stay
// as they were given until it returns.
TEST_F(MachineTest, ANativeCalleesArgumentsOutlastTheCallsOfScriptsItRuns) {
    test::FakeFunctionClass& native = test::FakeFunctionClass::instance();
    TestLibrary library;
    library.members["native"] = native.make_value(0);
    const auto program = Program::started(
        "import native\ndeclare_function outer_body outer\ndeclare_function inner_body inner\nend\n"
        "outer_body: push_number 1\npush_argument\npush_string \"two\"\npush_argument\npush_global 0\ncall "
        "2\nend\n"
        "inner_body: push_number 3\npush_argument\npush_global 0\ncall 1\nend\n",
        &library);
    std::string seen;
    native.body = [&](ArgumentList& arguments) {
        if (arguments.size() == 2) {
            program->call("inner");
            for (const ScriptValue& argument : arguments) seen += argument.to_string() + ",";
        }
        return num(static_cast<float>(arguments.size()));
    };
    EXPECT_EQ(program->call("outer").to_number(), 2.0f);
    EXPECT_EQ(seen, "1,two,");
    EXPECT_TRUE(call_arguments.empty());
    native.body = nullptr;
}

// A script reloaded: its new machine may be made where the old one was, with
// its functions at the same offsets. A call site that called the old one
// must not take the new one for it (the old one's steps are freed).
TEST_F(MachineTest, ACallCacheNeverMatchesAMachineMadeWhereADestroyedOneWas) {
    const auto caller = function_f("set_locals 1\npush_local 0\ncall 0");
    alignas(ScriptVM) unsigned char storage[sizeof(ScriptVM)];
    for (const float number : {1.0f, 2.0f}) {
        CodeBytes code = test::assemble_code("declare_function body g\nend\nbody: push_number " +
                                                   std::to_string(number) + "\nend\n");
        ScriptVM* const callee = new (storage) ScriptVM(nullptr);
        callee->start(code.data(), static_cast<std::uint32_t>(code.size()));
        EXPECT_EQ(caller->call("f", {callee->globals().at(0)}).to_number(), number);
        callee->~ScriptVM();
    }
}

// A program unloaded and another whose class of as many members is made
// where the old class was: a member read that found "name" in the old class
// must look it up again, not take the old class's place for it.
TEST_F(MachineTest, AMemberCacheNeverMatchesAClassMadeWhereADestroyedOneWas) {
    for (const bool fusing : {true, false}) {
        const auto reader = Program::started("declare_function body f\nend\nbody:\nset_locals 1\n"
                                             "push_local 0\nget_member name\nend\n",
                                             nullptr, fusing);
        alignas(ScriptedClassBase) unsigned char storage[sizeof(ScriptedClassBase)];
        for (const auto& [first, second] : {std::pair{"name", "other"}, std::pair{"other", "name"}}) {
            auto owner = Program::started("end\n");
            ScriptedClassBase* const script_class = new (storage) ScriptedClassBase("C", *owner->machine);
            script_class->add_variable(idstring(first));
            script_class->add_variable(idstring(second));
            {
                const ScriptValue instance = script_class->create_instance();
                const std::int32_t row = instance_value_table.entry(static_cast<std::int32_t>(instance.payload())).row;
                for (const char* member : {"name", "other"}) {
                    const auto index = static_cast<std::uint32_t>(script_class->find_member(idstring(member)));
                    script_class->member(row, index) = str(member == std::string_view("name") ? "right" : "wrong");
                }
                for (int run = 0; run < 2; ++run)  // the first run finds the name, the second its place
                    EXPECT_EQ(reader->call("f", {instance}).to_string(), "right") << (fusing ? "fused" : "plain");
            }
            script_class->~ScriptedClassBase();
        }
    }
}

TEST_F(MachineTest, StackOverflowIsAnErrorNotAnOverwrite) {
    // Endless recursion: the call frames fill first. The position stack then
    // lists every frame's call and the one that found no room.
    const auto recursion = Program::started("declare_function body f\nend\nbody: push_global 0\ncall 0\nend\n");
    const VMError deep = vm_error([&] { recursion->call("f"); });
    EXPECT_STREQ(deep.what(), "stack overflow");
    EXPECT_EQ(position_stack.size(), CallFrameStack::capacity + 1);
    position_stack.clear();

    // A loop that only pushes fills the value stack.
    const auto pushes = function_f("loop: push_true\njump loop");
    EXPECT_STREQ(vm_error([&] { pushes->call("f"); }).what(), "stack overflow");

    // Arguments that never get called fill the local stack.
    const auto arguments = function_f("loop: push_true\npush_argument\njump loop");
    EXPECT_STREQ(vm_error([&] { arguments->call("f"); }).what(), "stack overflow");

    // The machine still runs afterwards.
    EXPECT_EQ(function_f("push_number 3")->call("f").to_number(), 3.0f);
}

// A recursion without loops stops at its next call once a stop is asked
// for (here by a native it calls on the way down), and calls run again
// once the request is cleared.
TEST_F(MachineTest, AStopRequestEndsARecursionAtItsNextCall) {
    const char* const source =
        "import native\ndeclare_function f_body f\nend\n"
        "f_body: push_global 0\ncall 0\npop\npush_global 1\nrecurse: call 0\nend\n";
    const test::Assembly assembly = test::assemble(source);
    test::FakeFunctionClass& native = test::FakeFunctionClass::instance();
    int depth = 0;
    native.body = [&](ArgumentList&) {
        if (++depth == 3) request_stop();
        return num(0);
    };
    TestLibrary library;
    library.members["native"] = native.make_value(0);
    const auto program = Program::started(source, &library);
    const VMError stopped = vm_error([&] { program->call("f"); });
    clear_stop_request();
    EXPECT_STREQ(stopped.what(), stop_request_message);
    // Reported just past the call's opcode, as every error of a step.
    EXPECT_EQ(program->offset(stopped.position()), static_cast<std::ptrdiff_t>(assembly.labels.at("recurse")) + 1);
    EXPECT_EQ(depth, 3);
    // The two calls made before it are the stack that led to it.
    EXPECT_EQ(call_positions().size(), 2u);
    position_stack.clear();

    native.body = nullptr;
    const auto fib = Program::started(
        "declare_function body fib\nend\nbody: set_locals 1\npush_local 0\npush_number 2\nless\n"
        "jump_if_false deeper\npush_local 0\nend\ndeeper: push_global 0\npush_local 0\npush_number 1\n"
        "subtract\npush_argument\ncall 1\npush_global 0\npush_local 0\npush_number 2\nsubtract\n"
        "push_argument\ncall 1\nadd\nend\n");
    EXPECT_EQ(fib->call("fib", {num(10)}).to_number(), 55.0f);
}

TEST_F(MachineTest, GlobalReferencesAssignAndReadThrough) {
    const auto program = Program::started(
        "declare_variable x\ndeclare_function body f\nend\n"
        "body: push_global_ref 0\npush_number 5\nassign\n"
        "push_global_ref 0\nget_member type_string\nend\n");
    EXPECT_EQ(program->call("f").to_string(), "&<number>");
    EXPECT_EQ(program->global(0).to_number(), 5.0f);
}

TEST_F(MachineTest, AssigningToAValueThatIsNoReferenceFails) {
    const auto program = function_f("push_number 1\npush_number 2\nassign");
    EXPECT_STREQ(vm_error([&] { program->call("f"); }).what(), "cant set this to a value (type: <number>)");
}

TEST_F(MachineTest, OperandsOutsideTheFrameAreErrors) {
    EXPECT_STREQ(vm_error([] { function_f("push_global 3")->call("f"); }).what(), "Internal error: Invalid global 3");
    EXPECT_STREQ(vm_error([] { function_f("set_locals 1\npush_local 1")->call("f"); }).what(),
                 "Internal error: Invalid local 1");
    EXPECT_STREQ(vm_error([] { function_f("push_this")->call("f"); }).what(), "Internal error: No current instance");
    EXPECT_STREQ(vm_error([] { function_f("push_member 0")->call("f"); }).what(),
                 "Internal error: No current instance");
    EXPECT_STREQ(vm_error([] { function_f("push_global 0\ncall 1")->call("f"); }).what(),
                 "Internal error: Missing call arguments");
    // Code from a compiled file may name a member outside any method.
    EXPECT_STREQ(vm_error([] { function_f("push_member_ref 0\npush_number 1\nsubtract")->call("f"); }).what(),
                 "Operator &<no instance> - <number> does not exist!");
}

TEST_F(MachineTest, FunctionValuesOfADestroyedProgramReportIt) {
    auto program = Program::started("declare_function body f\nend\nbody: push_number 1\nend\n");
    const ScriptValue function = program->machine->get_member(idstring("f"));
    const ScriptValue library = program->machine->to_value();
    EXPECT_TRUE(function.to_bool());
    EXPECT_EQ(function.to_number(), -1.0f);
    EXPECT_EQ(library.to_string(), "<library>");
    program.reset();

    EXPECT_FALSE(function.to_bool());
    EXPECT_EQ(function.to_number(), 0.0f);
    EXPECT_EQ(function.to_string(), "");
    EXPECT_EQ(function.type_name(), "<function>");
    EXPECT_STREQ(test::error_text([&] { function.call_without_arguments(); }).c_str(),
                 "Program containing function has been destroyed");
    EXPECT_EQ(library.type_name(), "<library>");
    EXPECT_EQ(library.to_string(), "");
    EXPECT_STREQ(test::error_text([&] { (void)library.get_member(idstring("f"), false); }).c_str(),
                 "Program containing library doesnt exist");
}

TEST_F(MachineTest, CallingADestroyedProgramsFunctionFromScriptFails) {
    auto callee = Program::started("declare_function body g\nend\nbody: push_number 1\nend\n");
    TestLibrary library;
    library.members["g"] = callee->machine->get_member(idstring("g"));
    const auto caller =
        Program::started("import g\ndeclare_function body f\nend\nbody: push_global 0\ncall 0\nend\n", &library);
    EXPECT_EQ(caller->call("f").to_number(), 1.0f);  // a function of another program
    callee.reset();
    EXPECT_STREQ(vm_error([&] { caller->call("f"); }).what(), "Program containing function has been destroyed");
    position_stack.clear();
}

// x = (13 x + 7) mod 101, 200 times, each x appended to a text.
constexpr const char* sequence_program = R"(
    declare_function body f
    end
body:
    set_locals 4
    push_local_ref 1
    push_number 1
    assign
    push_local_ref 2
    push_string ""
    assign
    push_local_ref 3
    push_number 0
    assign
top:
    push_local 3
    push_local 0
    less
    jump_if_false done
    push_local_ref 1
    push_local 1
    push_number 13
    multiply
    push_number 7
    add
    push_number 101
    modulo
    assign
    push_local_ref 2
    push_local 2
    push_local 1
    to_string
    add
    push_string ","
    add
    assign
    push_local_ref 3
    push_local 3
    push_number 1
    add
    assign
    jump top
done:
    push_local 2
    end
)";

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

TEST_F(MachineTest, RunsAreDeterministic) {
    for (int run = 0; run < 2; ++run) {
        const std::string text = Program::started(sequence_program)->call("f", {num(200)}).to_string();
        EXPECT_EQ(text.size(), 584u);
        EXPECT_EQ(text.substr(0, 12), "20,65,44,74,");
        EXPECT_EQ(fnv1a(text), 0x8a196f17751d5dcdu);
    }
}

}  // namespace
}  // namespace kvr::script
