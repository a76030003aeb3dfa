#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script/language/compiler/compile_support.h"

// The compiled code is checked through its listing and its disassembly;
// execution_test.cpp runs compiled snippets on the byte-code machine.

namespace kvr::script::test {
namespace {

// ---- listing goldens

struct ListingCase {
    const char* name;
    const char* source;
    const char* listing;
};

const ListingCase listing_cases[] = {
    {"parameters, an initialised local and a return", "f(a, b) { object c := a * b; return c; }",
     "\tresize_parameters\t2\n"
     "\tresize_local\t2\n"
     "\tresize_local\t3\n"
     "\tpush\t&c\t;&local[2]\n"
     "\tpush\ta\t;local[0]\n"
     "\tpush\tb\t;local[1]\n"
     "\tmul\n"
     "\tassign\n"
     "\tpush\tc\t;local[2]\n"
     "\tbra\t12\n"
     "\tresize_local\t2\n"
     "\tpush\tvoid\n"
     "\treturn\n"},
    // a's false jumps go on to "not a", b's true jump to the value true.
    {"short-circuit value", "f(a, b) { return a and b or not a; }",
     "\tresize_parameters\t2\n"
     "\tresize_local\t2\n"
     "\tresize_local\t2\n"
     "\tpush\ta\t;local[0]\n"
     "\tbrifn\t9\n"
     "\tbra\t6\n"
     "\tpush\tb\t;local[1]\n"
     "\tbrifn\t9\n"
     "\tbra\t12\n"
     "\tpush\ta\t;local[0]\n"
     "\tbrif\t14\n"
     "\tbra\t12\n"
     "\tpush\ttrue\n"
     "\tbra\t15\n"
     "\tpush\tfalse\n"
     "\tbra\t18\n"
     "\tresize_local\t2\n"
     "\tpush\tvoid\n"
     "\treturn\n"},
    // Precedence and grouping, and conditions as operands: each becomes a
    // value before the code of the operand to its right.
    {"operators and conditions as operands", "f(a, b) { return (a and b) + -(not a) * 2 - (not b) < a % b; }",
     "\tresize_parameters\t2\n"
     "\tresize_local\t2\n"
     "\tresize_local\t2\n"
     "\tpush\ta\t;local[0]\n"
     "\tbrifn\t11\n"
     "\tbra\t6\n"
     "\tpush\tb\t;local[1]\n"
     "\tbrifn\t11\n"
     "\tbra\t9\n"
     "\tpush\ttrue\n"
     "\tbra\t12\n"
     "\tpush\tfalse\n"
     "\tpush\ta\t;local[0]\n"
     "\tbrif\t17\n"
     "\tbra\t15\n"
     "\tpush\ttrue\n"
     "\tbra\t18\n"
     "\tpush\tfalse\n"
     "\tnegate\n"
     "\tpush\t2\n"
     "\tmul\n"
     "\tadd\n"
     "\tpush\tb\t;local[1]\n"
     "\tbrif\t27\n"
     "\tbra\t25\n"
     "\tpush\ttrue\n"
     "\tbra\t28\n"
     "\tpush\tfalse\n"
     "\tsub\n"
     "\tpush\ta\t;local[0]\n"
     "\tpush\tb\t;local[1]\n"
     "\tmod\n"
     "\tlt\n"
     "\tbra\t36\n"
     "\tresize_local\t2\n"
     "\tpush\tvoid\n"
     "\treturn\n"},
    // Both else jumps lead past the whole chain.
    {"else-if chain", "f(a) { if (a < 1) { a := 1; } else if (a = 2) { a := 3; } else { a := 4; } }",
     "\tresize_parameters\t1\n"
     "\tresize_local\t1\n"
     "\tresize_local\t1\n"
     "\tpush\ta\t;local[0]\n"
     "\tpush\t1\n"
     "\tlt\n"
     "\tbrifn\t14\n"
     "\tbra\t8\n"
     "\tresize_local\t1\n"
     "\tpush\t&a\t;&local[0]\n"
     "\tpush\t1\n"
     "\tassign\n"
     "\tresize_local\t1\n"
     "\tbra\t30\n"
     "\tpush\ta\t;local[0]\n"
     "\tpush\t2\n"
     "\teq\n"
     "\tbrifn\t25\n"
     "\tbra\t19\n"
     "\tresize_local\t1\n"
     "\tpush\t&a\t;&local[0]\n"
     "\tpush\t3\n"
     "\tassign\n"
     "\tresize_local\t1\n"
     "\tbra\t30\n"
     "\tresize_local\t1\n"
     "\tpush\t&a\t;&local[0]\n"
     "\tpush\t4\n"
     "\tassign\n"
     "\tresize_local\t1\n"
     "\tresize_local\t1\n"
     "\tpush\tvoid\n"
     "\treturn\n"},
    {"for over a key-value pair, with a call chain statement", "f(m) { for (k, v in m) { k.g(v).number; } }",
     "\tresize_parameters\t1\n"
     "\tresize_local\t1\n"
     "\tresize_local\t1\n"
     "\tresize_local\t6\n"
     "\tpush\t&k::list\t;&local[4]\n"
     "\tpush\tm\t;local[0]\n"
     "\tassign\n"
     "\tpush\t&k::iter\t;&local[5]\n"
     "\tpush\tk::list\t;local[4]\n"
     "\tmember\t\"iterator\"\n"
     "\tcall\t0\n"
     "\tassign\n"
     "\tpush\t&k::x\t;&local[3]\n"
     "\tpush\tk::iter\t;local[5]\n"
     "\tmember\t\"next\"\n"
     "\tcall\t0\n"
     "\tassign\n"
     "\tpush\tk::x\t;local[3]\n"
     "\tpush\tvoid\n"
     "\teq\n"
     "\tbrif\t41\n"
     "\tpush\t&k\t;&local[1]\n"
     "\tpush\tk::x\t;local[3]\n"
     "\tmember\t\"key\"\n"
     "\tderef\n"
     "\tassign\n"
     "\tpush\t&v\t;&local[2]\n"
     "\tpush\tk::x\t;local[3]\n"
     "\tmember\t\"value\"\n"
     "\tderef\n"
     "\tassign\n"
     "\tresize_local\t6\n"
     "\tpush\tk\t;local[1]\n"
     "\tmember\t\"g\"\n"
     "\tpush\tv\t;local[2]\n"
     "\tparam\n"
     "\tcall\t1\n"
     "\tcnv_number\n"
     "\tpop\n"
     "\tresize_local\t6\n"
     "\tbra\t12\n"
     "\tresize_local\t1\n"
     "\tpush\tvoid\n"
     "\treturn\n"},
    {"constants, conversions, negation, this and an unresolved name",
     "class C { m() { x := -1.5 % \"s\\t\" + this.string - void; y := true.boolean; } }",
     "\tresize_parameters\t0\n"
     "\tresize_local\t0\n"
     "\tresize_local\t0\n"
     "\tpush\t&x\t;error: x not found\n"
     "\tpush\t1.5\n"
     "\tnegate\n"
     "\tpush\t\"s\t\"\n"
     "\tmod\n"
     "\tpush\tthis\n"
     "\tcnv_string\n"
     "\tderef\n"
     "\tadd\n"
     "\tpush\tvoid\n"
     "\tsub\n"
     "\tassign\n"
     "\tpush\t&y\t;error: y not found\n"
     "\tpush\ttrue\n"
     "\tcnv_boolean\n"
     "\tderef\n"
     "\tassign\n"
     "\tresize_local\t0\n"
     "\tpush\tvoid\n"
     "\treturn\n"},
};

TEST(GrammarListing, Goldens) {
    for (const ListingCase& c : listing_cases) {
        SCOPED_TRACE(c.name);
        const Compilation compiled(c.source);
        EXPECT_TRUE(compiled.parsed) << compiled.errors();
        EXPECT_EQ(compiled.listing(), c.listing);
    }
}

TEST(GrammarListing, AnEmptySourceIsAcceptedWithoutInstructions) {
    const Compilation compiled("");
    EXPECT_TRUE(compiled.parsed);
    EXPECT_EQ(compiled.parser.instruction_count(), 0);
    EXPECT_EQ(compiled.code(), "end\n");
}

// ---- scopes and slots

// The listing line of the first instruction that mentions `name`.
std::string use_of(const Compilation& compiled, const std::string& name) {
    std::istringstream lines(compiled.listing());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\tpush\t" + name + "\t") == 0 || line.find("\tpush\t&" + name + "\t") == 0)
            return line;
    }
    return "(no use of " + name + ")";
}

TEST(GrammarScopes, NamesResolveToTheirSlots) {
    struct Case {
        const char* source;
        const char* name;
        const char* use;
    } cases[] = {
        // Sibling blocks reuse slots: b takes a's.
        {"f(p) { { object a; a := 1; } { object b; b := 2; } }", "b", "\tpush\t&b\t;&local[1]"},
        // A body local hides a parameter of the same name.
        {"f(p) { object p; p := 1; }", "p", "\tpush\t&p\t;&local[1]"},
        // A member hides a global; a local hides both.
        {"object m; class C { object m; k() { m := 1; } }", "m", "\tpush\t&m\t;&class[0]"},
        {"object m; class C { object m; k() { object m; m := 1; } }", "m", "\tpush\t&m\t;&local[0]"},
        // A local declared after its use is not found there: the global is.
        {"object x; f() { x := 1; object x; }", "x", "\tpush\t&x\t;&global[0]"},
        {"f() { x := 1; object x; }", "x", "\tpush\t&x\t;error: x not found"},
        // Functions and classes defined later resolve as globals.
        {"f() { g(); } g() { }", "g", "\tpush\tg\t;global[1]"},
        {"import a.b; f() { b.c := 1; }", "b", "\tpush\tb\t;global[0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const Compilation compiled(c.source);
        EXPECT_EQ(use_of(compiled, c.name), c.use);
    }
}

TEST(GrammarScopes, MethodsFunctionsClassesAndImportsArePushedAsValuesNotReferences) {
    const Compilation compiled(
        "import lib; object o; class K { object v; k() { k; v; } } g() { g; K; lib; o; }");
    ASSERT_TRUE(compiled.generated) << compiled.errors();
    const std::string code = compiled.code();
    EXPECT_NE(code.find("push_member 1\npop\npush_member_ref 0\npop\n"), std::string::npos) << code;
    EXPECT_NE(
        code.find("push_global 3\npop\npush_global 2\npop\npush_global 0\npop\npush_global_ref 1\npop\n"),
        std::string::npos)
        << code;
}

// ---- messages and recovery

TEST(GrammarMessages, EachErrorRuleReportsItsMessage) {
    struct Case {
        std::string source;
        const char* errors;
    } cases[] = {
        {"}",
         "t.tsf(1):syntax error (token:})\n"
         "t.tsf(1):Unexpected token"},
        {"import a,;",
         "t.tsf(1):syntax error (token:;)\n"
         "t.tsf(1):Import error, undefined error in ID list"},
        {"import a.b;\nimport c.b;", "t.tsf(2):Identifier already imported"},
        {"f() {}\nf() {}", "t.tsf(2):Identifier f already declared"},
        {"f(a, a) {}", "t.tsf(1):Can't name two parameters the same"},
        // The brace after the error ends no rule: recovery goes back to the
        // start of the program, without a second message.
        {"class {}",
         "t.tsf(1):syntax error (token:{)\n"
         "t.tsf(1):Undefined error while definine class"},
        {"f() {}\nclass f {}", "t.tsf(2):Identifier f already declared (class)"},
        {"class A { x }",
         "t.tsf(1):syntax error (token:})\n"
         "t.tsf(1):Undefined error while definine class body"},
        {"f() x {}",
         "t.tsf(1):syntax error (token:x)\n"
         "t.tsf(1):Expected \"{\""},
        {"f() { object 1; }",
         "t.tsf(1):syntax error (token:1)\n"
         "t.tsf(1):Error declaring objects"},
        {"object a, a;", "t.tsf(1):Can't name two objects the same \"a\""},
        {"f() { object a := 1, a := 2; }", "t.tsf(1):Can't name two objects the same \"a\""},
        {"object a := 1;", "t.tsf(1):Global objects cannot have initializers."},
        {"class C { object a := 1; }", "t.tsf(1):Class objects cannot have initializers."},
        {"f() {\n 1; }",
         "t.tsf(2):syntax error (token:1)\n"
         "t.tsf(2):Non valid statement (token:1)"},
        {"f() { while x; }",
         "t.tsf(1):syntax error (token:x)\n"
         "t.tsf(1):while: Expected \"( <test expression> )\""},
        {"f() { for x; }",
         "t.tsf(1):syntax error (token:x)\n"
         "t.tsf(1):for: Expected (<id> in <expr>)"},
        {"f(b) { for (a in b) { object a; } }", ""},
        {"f(a) { for (a, a in a) {} }", "t.tsf(1):Variable name in for must be unique: \"a\""},
        {"f() { if x; }",
         "t.tsf(1):syntax error (token:x)\n"
         "t.tsf(1):if: error in statement"},
        {"f() { if (1 +) {} }",
         "t.tsf(1):syntax error (token:))\n"
         "t.tsf(1):Not a valid test expression"},
        {"f() { x := this; }", "t.tsf(1):\"this\" can only be used from within a class"},
        {"f() { x.1; }",
         "t.tsf(1):syntax error (token:1)\n"
         "t.tsf(1):Expected ID as member reference"},
        // Bodies are blocks; comparisons do not chain.
        {"f() { if (a) b := 1; }", "t.tsf(1):syntax error (token:b)"},
        {"f() { a := 1 < 2 < 3; }",
         "t.tsf(1):syntax error (token:<)\n"
         "t.tsf(1):Non valid statement (token:<)"},
        // A scan failure reaches the grammar as a token no rule takes, ahead
        // of the token scanned before it; the scanner's message is the one.
        {"f() { x := 1 $ 2; }", "t.tsf(1): Unrecognized token '$'"},
        // A missing closing brace: the statement that fails is the end.
        {"f() {\n x := 1;\n",
         "t.tsf(2):syntax error (token:end of file)\n"
         "t.tsf(2):Non valid statement (token:end of file)"},
        // A zero byte does not end the source early.
        {std::string("f() {}\0 g() {}", 14), "t.tsf(1): Unrecognized token (a zero byte)"},
        // One mistake, one episode: "syntax error" where the driver finds
        // it, then the rule's message at the mistake's line: a missing ';'
        // (the statement it ends), a missing ')' in a condition of the
        // file's last function (its body is still read as the body), a call
        // left open.
        {"f() {\n  x := 1\n  y := 2;\n  z := 3;\n}\n",
         "t.tsf(3):syntax error (token:y)\n"
         "t.tsf(2):Non valid statement (token:y)"},
        {"f() {}\ng(a) {\n  if (a = 1 {\n    a := 2;\n  }\n}\n",
         "t.tsf(3):syntax error (token:{)\n"
         "t.tsf(3):Not a valid test expression"},
        {"f(a) {\n  while (a {\n    a := g(a);\n  }\n}\n",
         "t.tsf(2):syntax error (token:{)\n"
         "t.tsf(2):Not a valid test expression"},
        {"f() {\n  return g(1, 2;\n}\n",
         "t.tsf(2):syntax error (token:;)\n"
         "t.tsf(2):Non valid statement (token:;)"},
        {"f() {}\nobject late;\n",
         "t.tsf(2):syntax error (token:object)\n"
         "t.tsf(2):Unexpected token"},
        // A literal past the largest float is refused, not read as infinity;
        // the largest float itself and one too small to tell from 0 read.
        {"f() {\n  return 1" + std::string(39, '0') + ";\n}\n",
         "t.tsf(2):The number 1000000000000000000000000000000000000000 is larger than the largest number"},
        {"f() { return 340282346638528859811704183484516925440 + 0." + std::string(60, '0') + "1; }", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const Compilation compiled(c.source);
        EXPECT_EQ(compiled.errors(), c.errors);
        EXPECT_EQ(compiled.parsed, std::string(c.errors).empty());
    }
}

TEST(GrammarMessages, AFileOfNoiseListsItsFirstErrorsAndCountsTheRest) {
    std::string noise;
    for (int line = 1; line <= 100; ++line) noise += "$ " + std::to_string(line) + "\n";
    const Compilation compiled(noise);
    EXPECT_FALSE(compiled.parsed);
    const std::string errors = compiled.errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), Parser::max_error_lines);
    EXPECT_EQ(errors.rfind("t.tsf(1): Unrecognized token '$'\n", 0), 0u) << errors;
    const std::string last = errors.substr(errors.rfind('\n') + 1);
    EXPECT_EQ(last, "... and " + std::to_string(compiled.parser.error_count() - Parser::max_error_lines) +
                        " more errors");
}

TEST(GrammarMessages, RecoveryReportsEachMistakeOnceInOneRun) {
    const Compilation compiled(
        "f(a, a) {\n"
        "  object x := ;\n"
        "}\n"
        "g() { this; }\n"
        "g() {}\n"
        "h() { q := 1 }\n");
    EXPECT_FALSE(compiled.parsed);
    EXPECT_EQ(compiled.errors(),
              "t.tsf(1):Can't name two parameters the same\n"
              "t.tsf(2):syntax error (token:;)\n"
              "t.tsf(2):Error declaring objects\n"
              "t.tsf(4):syntax error (token:this)\n"
              "t.tsf(4):Non valid statement (token:this)\n"
              "t.tsf(5):Identifier g already declared\n"
              "t.tsf(6):syntax error (token:})\n"
              "t.tsf(6):Non valid statement (token:})");
    EXPECT_EQ(compiled.parser.error_count(), 8);
}

TEST(GrammarDriver, ResultCodes) {
    EXPECT_EQ(parse_result("f() { }"), 0);
    // Errors that recovery handles still accept the input.
    EXPECT_EQ(parse_result("f() { 1; }"), 0);
    // The end of input right after an error: recovery gives up.
    EXPECT_EQ(parse_result("f() {"), 1);
    EXPECT_EQ(parse_result("object"), 1);
}

TEST(GrammarDriver, DeepNestingOverflowsTheStack) {
    const auto nested = [](int depth) {
        return "f() { x := " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; }";
    };
    EXPECT_EQ(parse_result(nested(480)), 0);
    EXPECT_EQ(parse_result(nested(500)), 2);
    const Compilation compiled(nested(500));
    EXPECT_FALSE(compiled.parsed);
    EXPECT_EQ(compiled.errors(), "t.tsf(1):parser stack overflow");

    std::string blocks = "f() ";
    for (int i = 0; i < 500; ++i) blocks += "{ ";
    EXPECT_EQ(parse_result(blocks + std::string(500, '}')), 2);
}

TEST(GrammarDriver, TheCurrentParserIsSetOnlyWhileParsing) {
    EXPECT_EQ(Parser::current(), nullptr);
    std::istringstream stream("f() {}");
    StreamScanner scanner("t.tsf", stream);
    Parser parser(scanner);
    EXPECT_TRUE(parser.parse());
    EXPECT_EQ(Parser::current(), nullptr);
}

TEST(GrammarDriver, ConsecutiveLeadingDeclarationsAndLaterDeclarationStatementsShareTheFrame) {
    const Compilation compiled("f() { object a; object b; a := 1; object c; c := b; }");
    ASSERT_TRUE(compiled.generated) << compiled.errors();
    EXPECT_EQ(use_of(compiled, "c"), "\tpush\t&c\t;&local[2]");
    EXPECT_EQ(use_of(compiled, "b"), "\tpush\tb\t;local[1]");
}

}  // namespace
}  // namespace kvr::script::test
