#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/language/compiler/run_support.h"
#include "script/language/machine_test_support.h"
#include "script/language/machine_stacks.h"
#include "script/language/opcodes.h"

// Compiled snippets run on the byte-code machine: each row compiles its
// source, calls one function without arguments and compares the result (as
// CompiledProgram::describe gives it) or the error text with its line.

namespace kvr::script::test {
namespace {

struct RunCase {
    const char* name;
    const char* source;
    const char* function;
    const char* expected;
    bool iterators = false;  // the source follows the Range, Pair and Pairs classes
};

// A class whose instances count from 1 to a limit; iterator() is the
// instance itself, next() gives void once the count is done.
constexpr const char* iterator_classes = R"(
class Range {
    object at, limit;
    setup(n) { at := 0; limit := n; return this; }
    iterator() { return this; }
    next() {
        if (at < limit) { at := at + 1; return at; }
        return void;
    }
}
class Pair { object key, value; set(k, v) { key := k; value := v; return this; } }
class Pairs {
    object at;
    iterator() { at := 0; return this; }
    next() {
        if (at >= 3) { return void; }
        at := at + 1;
        return Pair().set("k" + at, at * 10);
    }
}
)";

const RunCase run_cases[] = {
    // ---- arithmetic and strings
    {"precedence", "f() { return 1 + 2 * 3 - 8 / 4; }", "f", "5"},
    {"parentheses and unary minus", "f() { return -(1 + 2) * -2; }", "f", "6"},
    {"modulo keeps the left sign", "f() { return -7 % 3; }", "f", "-1"},
    {"fractions", "f() { return 1 / 4 + 0.5; }", "f", "0.75"},
    {"string concatenation", "f() { return \"ab\" + \"cd\" + 1; }", "f", "\"abcd1\""},
    {"string repetition", "f() { return \"ab\" * 3; }", "f", "\"ababab\""},
    {"string member and method", "f() { object s := \"Hello\"; return s.toupper() + s.size; }", "f",
     "\"HELLO5\""},
    {"a number plus a string adds the string's number", "f() { return 1 + \"2.5\" + \"x\"; }", "f", "2.5"},
    {"conversions", "f() { object n := 2.5; return n.string + \"|\" + \"7\".number * 2; }", "f",
     "\"2.5|14\""},
    {"long string and escapes", "f() { return \"\"\"a\"b\"\"\" + \"\\t\".size; }", "f", "\"a\"b1\""},

    // ---- comparisons
    {"less on numbers", "f() { return 1 < 2; }", "f", "true"},
    {"equal on numbers", "f() { return 1 = 1.0; }", "f", "true"},
    {"greater-or-equal", "f() { return 2 >= 3; }", "f", "false"},
    {"strings order by text", "f() { return \"abc\" < \"abd\"; }", "f", "true"},
    {"not-equal on strings", "f() { return \"a\" <> \"a\"; }", "f", "false"},
    {"a condition compared as a value", "f() { return (1 < 2 and 2 < 3) = true; }", "f", "true"},

    // ---- short-circuit values: and/or give booleans, and skip the right side
    {"and of true values", "f() { return 1 and \"x\"; }", "f", "true"},
    {"or of false values", "f() { return 0 or void; }", "f", "false"},
    {"not binds tighter than and", "f() { return not 0 and 1; }", "f", "true"},
    {"and binds tighter than or", "f() { return 1 or 0 and 0; }", "f", "true"},
    {"and skips its right side",
     "object calls; hit() { calls := calls + 1; return true; }\n"
     "f() { object r; calls := 0; r := false and hit(); return \"\" + calls + \":\" + r; }",
     "f", "\"0:false\""},
    {"or skips its right side",
     "object calls; hit() { calls := calls + 1; return true; }\n"
     "f() { object r; calls := 0; r := true or hit(); r := (false or hit()) and r;\n"
     "  return \"\" + calls + \":\" + r; }",
     "f", "\"1:true\""},
    {"short-circuit value as an argument", "id(x) { return x; } f() { return id(2 > 1 and not (3 < 1)); }",
     "f", "true"},

    // ---- if, else-if, else
    {"if without else",
     "g(x) { if (x > 0) { return \"pos\"; } return \"other\"; }\n"
     "f() { return g(1) + g(-1); }",
     "f", "\"posother\""},
    {"else-if chain",
     "sign(x) { if (x < 0) { return -1; } else if (x = 0) { return 0; } else if (x < 10) { return 1; } "
     "else { return 10; } }\n"
     "f() { return \"\" + sign(-5) + sign(0) + sign(3) + sign(42); }",
     "f", "\"-10110\""},
    {"else-if without a final else",
     "g(x) { object r := \"none\";\n"
     "  if (x = 1) { r := \"one\"; } else if (x = 2) { r := \"two\"; }\n"
     "  return r; }\n"
     "f() { return g(1) + g(2) + g(3); }",
     "f", "\"onetwonone\""},
    {"an or-test enters the body",
     "f() { object a := 0; if (a = 1 or a = 0) { return \"in\"; } return \"out\"; }", "f", "\"in\""},

    // ---- loops
    {"while loop",
     "f() { object i := 0; object s := 0; while (i < 100) { i := i + 1; s := s + i; } return s; }", "f",
     "5050"},
    {"nested while loops with block locals",
     "f() { object i := 0; object n := 0;\n"
     "  while (i < 4) { object j := 0;\n"
     "    while (j < i) { object k := j; n := n + k + 1; j := j + 1; }\n"
     "    i := i + 1; }\n"
     "  return n; }",
     "f", "10"},
    {"a declaration after statements", "f() { object a := 1; a := a + 1; object b := a * 2; return b; }", "f",
     "4"},
    {"sibling blocks share slots",
     "f() { object s := 0; if (true) { object x := 5; s := s + x; } "
     "if (true) { object y := 7; s := s + y; } return s; }",
     "f", "12"},
    {"while over a false test never runs", "f() { object s := 1; while (false) { s := 2; } return s; }", "f",
     "1"},
    {"for over a script-class iterator",
     "f() { object s := 0; for (x in Range().setup(5)) { s := s + x; } return s; }", "f", "15", true},
    {"for over key-value items",
     "f() { object s := \"\"; for (k, v in Pairs()) { s := s + k + \"=\" + v + \",\"; } return s; }", "f",
     "\"k1=10,k2=20,k3=30,\"", true},
    {"for over an empty iterator",
     "f() { object s := \"empty\"; for (x in Range().setup(0)) { s := \"ran\"; } return s; }", "f",
     "\"empty\"", true},
    {"nested for loops",
     "f() { object s := 0;\n"
     "  for (i in Range().setup(3)) { for (j in Range().setup(3)) { s := s + i * j; } }\n"
     "  return s; }",
     "f", "36", true},

    // ---- return from nested blocks
    {"return from a loop inside blocks",
     "f() { object i := 0;\n"
     "  while (true) { { object j := i * 2; if (j > 6) { { return j; } } } i := i + 1; } }",
     "f", "8"},
    {"return from inside a for loop",
     "f() { for (x in Range().setup(10)) { if (x = 3) { return x; } } return -1; }", "f", "3", true},
    {"a bare return gives void", "f() { if (true) { return; } return 1; }", "f", "void"},
    {"no return statement gives void", "f() { object x := 1; }", "f", "void"},
    {"returns of different types",
     "g(x) { if (x) { return 1; } return \"one\"; } f() { return g(false) + g(true); }", "f", "\"one1\""},

    // ---- classes, members and methods
    {"members and methods",
     "class Point { object x, y;\n"
     "  init(a, b) { x := a; y := b; return this; }\n"
     "  len2() { return x * x + y * y; }\n"
     "  scaled(k) { return Point().init(x * k, y * k); } }\n"
     "f() { return Point().init(1, 2).scaled(3).len2(); }",
     "f", "45"},
    {"members read from outside",
     "class Box { object v; set(x) { v := x; return this; } }\n"
     "f() { object b := Box().set(41); b.set(b.v + 1); return b.v; }",
     "f", "42"},
    {"a member hides a global",
     "object x; class C { object x; set() { x := \"member\"; return this; } }\n"
     "f() { x := \"global\"; return C().set().x + \"/\" + x; }",
     "f", "\"member/global\""},
    {"a method calls its own methods",
     "class C { object n; reset() { n := 0; }\n"
     "  twice() { return once() + once(); }\n"
     "  once() { n := n + 1; return n; } }\n"
     "f() { object c := C(); c.reset(); return c.twice(); }",
     "f", "3"},
    {"instances are separate",
     "class C { object v; set(x) { v := x; return this; } }\n"
     "f() { object a := C().set(1); object b := C().set(2); return a.v + b.v * 10; }",
     "f", "21"},
    {"this is the instance", "class C { me() { return this; } } f() { object c := C(); return c.me() = c; }",
     "f", "true"},
    {"an unset member reads void", "class C { object v; } f() { return C().v; }", "f", "void"},
    {"instance type name", "class Thing { } f() { return Thing().string; }", "f", "\"<Thing>\""},

    // ---- "super": a member of that name receives the names a class lacks
    {"super method delegates to a held instance",
     "class Base { object tag; named(t) { tag := t; return this; } hello() { return \"base \" + tag; } }\n"
     "class Derived { object base;\n"
     "  init() { base := Base().named(\"b\"); return this; }\n"
     "  super() { return base; }\n"
     "  own() { return \"own\"; } }\n"
     "f() { object d := Derived().init(); return d.own() + \"+\" + d.hello() + \"+\" + d.tag; }",
     "f", "\"own+base b+b\""},
    {"super holding a class factory",
     "class Base { object v; kind() { return \"base\"; } }\n"
     "class Derived { object super; init() { super := Base; return this; } }\n"
     "f() { object d := Derived().init(); return d.kind() + \"/\" + d.v; }",
     "f", "\"base/\""},

    // ---- function and method values
    {"a function as a value",
     "twice(x) { return x * 2; } apply(g, x) { return g(x); }\n"
     "f() { object h := twice; return apply(h, apply(twice, 3)); }",
     "f", "12"},
    {"a method value keeps its instance",
     "class Acc { object total; add(x) { total := x + total; return total; } }\n"
     "f() { object a := Acc(); object m := a.add; m(2); m(3); return a.total; }",
     "f", "5"},
    {"a method value outlives its variable",
     "class C { object v; set(x) { v := x; } get() { return v; } }\n"
     "getter() { object c := C(); c.set(\"kept\"); return c.get; }\n"
     "f() { object g := getter(); return g(); }",
     "f", "\"kept\""},
    {"a class factory as a value",
     "class C { object v; } make(k) { return k(); } f() { return make(C).string; }", "f", "\"<C>\""},

    // ---- recursion and globals
    {"recursive fib",
     "fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); } f() { return fib(15); }", "f",
     "610"},
    {"mutual recursion, callee defined later",
     "even(n) { if (n = 0) { return true; } return odd(n - 1); }\n"
     "odd(n) { if (n = 0) { return false; } return even(n - 1); }\n"
     "f() { return even(10) and odd(7); }",
     "f", "true"},
    {"globals persist across calls",
     "object count, log;\n"
     "bump(s) { count := count + 1; log := log + s; return count; }\n"
     "f() { count := 0; log := \"\"; bump(\"a\"); bump(\"b\"); return log + bump(\"c\") + log; }",
     "f", "\"ab3abc\""},
    {"a global read before it is set is void", "object g; f() { return g; }", "f", "void"},
    {"more arguments than parameters", "two(a, b) { return a + b; } f() { return two(1, 2, 3); }", "f", "3"},
    {"fewer arguments than parameters", "two(a, b) { return b; } f() { return two(1); }", "f", "void"},

    // ---- errors: the message and the line of the failing instruction
    {"calling a number", "f() {\n  object x := 1;\n  return x();\n}", "f",
     "<string>(3): cant call this thing (type: <number>)"},
    {"unknown member",
     "class C { object v; }\n"
     "f() {\n"
     "  object c := C();\n"
     "  return c.w;\n"
     "}",
     "f", "<string>(4): cant find member: w in type <C>"},
    {"operator that a class lacks", "f() {\n  return void\n  - 1;\n}", "f",
     "<string>(3): Operator <void> - <number> does not exist!"},
    {"an error three calls deep reports the innermost line",
     "a() {\n  return b() + 1;\n}\n"
     "b() {\n  return c();\n}\n"
     "c() {\n  object s := \"x\";\n  return s.nothing;\n}\n"
     "f() { return a(); }",
     "f", "<string>(9): cant find member: nothing in type <string>"},
    {"an error inside a method",
     "class C {\n  m() {\n    return this.missing();\n  }\n}\nf() { return C().m(); }", "f",
     "<string>(3): cant find member: missing in type <C>"},
    // A member read from outside is a copy; only the instance's own methods
    // assign its members.
    {"assigning a member from outside",
     "class Box { object v; }\nf() {\n  object b := Box();\n  b.v := 1;\n}", "f",
     "<string>(4): cant set this to a value (type: <void>)"},
    {"assigning to a value", "f() {\n  object x := 1;\n  x.number := 2;\n}", "f",
     "<string>(3): cant set this to a value (type: <number>)"},
    // Each replacement runs f again on the C++ stack, below the machine's
    // own stacks: the recursion ends as an error, not as the process's end.
    // A linked list of instances goes with its head, link after link,
    // without nesting a release per link on the stack.
    {"a long chain of instances",
     "class Node {\n  object next;\n  link(n) { next := n; }\n}\n"
     "f() {\n  object head;\n  object i := 0;\n  while (i < 100000) {\n"
     "    object n := Node();\n    n.link(head);\n    head := n;\n    i := i + 1;\n  }\n  return i;\n}",
     "f", "100000"},
    {"recursion through native code", "f() {\n  return \"a\".replace(\"a\", f);\n}", "f",
     "<string>(2): stack overflow"},
    // A method value passes its arguments on: replace's one-argument call of
    // a replace method is refused there, not nested again.
    {"replace handed its own method", "f() {\n  return \"ab\".replace(\"a\", \"xa\".replace);\n}", "f",
     "<string>(2): replace requires 2 arguments"},
};

TEST(ExecutionTest, CompiledSnippetsRunOnTheMachine) {
    for (const RunCase& row : run_cases) {
        SCOPED_TRACE(row.name);
        CompiledProgram program(row.iterators ? std::string(iterator_classes) + row.source
                                              : std::string(row.source));
        ASSERT_EQ(program.errors(), "");
        EXPECT_EQ(program.run(row.function), row.expected);
        EXPECT_EQ(value_stack.size(), 0u);
        EXPECT_EQ(local_stack.size(), 0u);
        // Nothing the call made outlives it: no global holds an instance.
        std::vector<ClassRecord> classes;
        program.machine().collect_classes(classes);
        for (const ClassRecord& record : classes) EXPECT_EQ(record.value, 0) << record.name;
    }
}

TEST(ExecutionTest, ImportsComeFromTheParentLibrary) {
    TestLibrary library;
    library.members["answer"] = ScriptValue::from_number(41.0f);
    library.members["tools.twice"] = FakeFunctionClass::instance().make_value(0);
    FakeFunctionClass::instance().body = [](ArgumentList& arguments) {
        return ScriptValue::from_number(arguments.at(0).to_number() * 2.0f);
    };
    CompiledProgram program("import answer, tools.twice;\nf() { return twice(answer + 1); }", &library);
    ASSERT_EQ(program.errors(), "");
    EXPECT_EQ(program.run("f"), "84");

    // The declaration block has no source lines.
    EXPECT_EQ(CompiledProgram("import missing;", &library).errors(),
              "<string>(1): Script error: Cant find object to import (missing)");
}

// A failing call instruction reports the position just past its opcode,
// where the line table holds -1 (the argument count); the opcode byte before
// it carries the line. The position stack holds the opcode bytes of the
// calls in progress, which carry their lines themselves.
TEST(ExecutionTest, ErrorPositionsMeetTheLineTable) {
    CompiledProgram program(
        "a() {\n  return b(1);\n}\n"
        "b(x) {\n  return x();\n}\n"
        "f() {\n  return a();\n}");
    ASSERT_EQ(program.errors(), "");
    const auto offset_of = [&](const std::uint8_t* position) {
        return static_cast<std::size_t>(position - program.code().data());
    };
    try {
        program.call("f");
        FAIL() << "no VMError";
    } catch (const VMError& error) {
        const std::size_t offset = offset_of(error.position());
        ASSERT_GT(offset, 0u);
        EXPECT_EQ(program.code()[offset - 1], static_cast<std::uint8_t>(Opcode::call));
        EXPECT_EQ(program.lines()[offset - 1], 5);
        EXPECT_EQ(program.lines()[offset], -1);
        EXPECT_EQ(program.error_text(error), "<string>(5): cant call this thing (type: <number>)");
    }
    ASSERT_EQ(position_stack.size(), 3u);
    const std::int32_t expected_lines[] = {8, 2, 5};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::size_t offset = offset_of(position_stack[i]);
        EXPECT_EQ(program.code()[offset], static_cast<std::uint8_t>(Opcode::call));
        EXPECT_EQ(program.lines()[offset], expected_lines[i]);
    }
    position_stack.clear();
}

}  // namespace
}  // namespace kvr::script::test
