#include "script/language/compiler/generator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "script/language/compiler/compile_support.h"

namespace kvr::script::test {
namespace {

// ---- the byte sink

TEST(Generator, OperandsAreEncodedInline) {
    Generator generator;
    generator.emit_name(Opcode::get_member, "ab", 3);
    generator.emit_name(Opcode::declare_variable, "abcd", 4);
    generator.emit_declare_function(-1, "f", 5);
    generator.emit_push_number(1.5f, 6);
    generator.emit_push_string("", 7);
    generator.emit_global(Opcode::push_global_ref, 0x1234, 8);
    generator.emit_member(Opcode::push_member, 255, 9);
    generator.emit_local(Opcode::push_local_ref, 7, 10);
    generator.emit_set_locals(2, 11);
    generator.emit_jump(Opcode::jump_if_false, 0, 12);
    generator.emit_call(3, 13);
    generator.emit(Opcode::end, 14);
    EXPECT_EQ(disassemble(generator.code()),
              "get_member \"ab\"\n"
              "declare_variable \"abcd\"\n"
              "declare_function 4294967295 \"f\"\n"
              "push_number 1.5\n"
              "push_string \"\"\n"
              "push_global_ref 4660\n"
              "push_member 255\n"
              "push_local_ref 7\n"
              "set_locals 2\n"
              "jump_if_false 0\n"
              "call 3\n"
              "end\n");
    // Short names are padded to 5 bytes; longer ones take their length + 1.
    EXPECT_EQ(walk(generator.code())[0].size, 1u + 5u);
    EXPECT_EQ(walk(generator.code())[1].size, 1u + 5u);
    EXPECT_EQ(walk(generator.code())[2].size, 1u + 4u + 5u);
}

TEST(Generator, TheLineTableHasOneEntryPerByteAndOnlyFirstBytesCarryLines) {
    Generator generator;
    generator.emit(Opcode::push_void, 7);
    generator.emit_push_number(2.0f, 8);
    generator.emit(Opcode::pop, -1);
    const std::vector<std::int32_t> expected = {7, 8, -1, -1, -1, -1, -1};
    EXPECT_EQ(generator.lines(), expected);
    EXPECT_EQ(generator.lines().size(), generator.code().size());
    EXPECT_EQ(generator.code_size(), 7);
}

TEST(Generator, TheLineTableFollowsTheCodeWhenAskedForMidway) {
    Generator generator;
    generator.reserve(64);
    generator.emit_call(2, 3);
    EXPECT_EQ(generator.lines(), (std::vector<std::int32_t>{3, -1}));
    generator.emit(Opcode::pop, 4);
    generator.emit_jump(Opcode::jump, 0, 5);
    EXPECT_EQ(generator.lines(), (std::vector<std::int32_t>{3, -1, 4, 5, -1, -1, -1, -1}));
    for (int i = 0; i < 100; ++i) generator.emit_local(Opcode::push_local, 1, 6);  // beyond the room reserved
    EXPECT_EQ(generator.lines().size(), generator.code().size());
    EXPECT_EQ(generator.lines()[206], 6);
    EXPECT_EQ(generator.lines()[207], -1);
}

TEST(Generator, PatchWritesTheOperandAfterTheOpcode) {
    Generator generator;
    generator.emit(Opcode::push_void, 1);
    generator.emit_jump(Opcode::jump, -1, 1);
    generator.patch(1, 0x01020304);
    EXPECT_EQ(disassemble(generator.code()), "push_void\njump 16909060\n");
    EXPECT_THROW(generator.patch(2, 0), std::out_of_range);
}

TEST(Generator, OperandsOutOfRangeRaiseTheirMessageAndWriteNothing) {
    const std::string long_name(255, 'n');
    struct Case {
        std::function<void(Generator&)> emit;
        const char* message;
    } cases[] = {
        {[](Generator& g) { g.emit_local(Opcode::push_local, 256, 1); },
         "More than 256 local variables not supported"},
        {[](Generator& g) { g.emit_local(Opcode::push_local_ref, -1, 1); },
         "More than 256 local variables not supported"},
        {[](Generator& g) { g.emit_set_locals(256, 1); }, "More than 256 local variables not supported"},
        {[](Generator& g) { g.emit_member(Opcode::push_member_ref, 256, 1); },
         "More than 256 class members not supported"},
        {[](Generator& g) { g.emit_global(Opcode::push_global, 65536, 1); },
         "More than 65536 local variables not supported"},
        {[](Generator& g) { g.emit_call(256, 1); }, "More than 256 parameters not supported"},
        {[&](Generator& g) { g.emit_name(Opcode::get_member, long_name, 1); },
         "Names longer than 254 characters not supported"},
        {[&](Generator& g) { g.emit_declare_function(0, long_name, 1); },
         "Names longer than 254 characters not supported"},
        {[](Generator& g) { g.emit_name(Opcode::import, "", 1); }, "Empty names not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Generator generator;
        try {
            c.emit(generator);
            ADD_FAILURE() << "no error";
        } catch (const GeneratorError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_TRUE(generator.code().empty());
        EXPECT_TRUE(generator.lines().empty());
    }
    // The largest values fit.
    Generator generator;
    generator.emit_local(Opcode::push_local, 255, 1);
    generator.emit_global(Opcode::push_global, 65535, 1);
    generator.emit_name(Opcode::get_member, std::string(254, 'n'), 1);
    EXPECT_EQ(generator.code_size(), 2 + 3 + 1 + 255);
}

// ---- jumps and labels

TEST(GenerationPass, ForwardBackwardAndUnsetJumps) {
    std::istringstream stream("");
    StreamScanner scanner("t.tsf", stream);
    Parser parser(scanner);
    parser.begin_function("f");  // 0: its entry
    parser.emit_jump(3, 0);      // 1: forward
    parser.emit_jump(3, 1);      // 2: forward to the same target
    parser.emit_push_void();     // 3
    parser.emit_jump(3, 2);      // 4: backward
    parser.emit_jump(-1, 0);     // 5: never set: no code
    parser.emit_command(Parser::command_return);
    Generator generator;
    ASSERT_TRUE(parser.generate(generator)) << parser.error_text();
    EXPECT_EQ(disassemble(generator.code()),
              "declare_function 11 \"f\"\n"
              "end\n"
              "set_locals 0\n"
              "jump 23\n"
              "jump_if_true 23\n"
              "push_void\n"
              "jump_if_false 23\n"
              "end\n");
    EXPECT_EQ(parser.code_position(5), parser.code_position(6));
}

TEST(GenerationPass, EveryReturnJumpsToTheFunctionsEnd) {
    const Compilation compiled(
        "f(a) {\n"
        "  if (a) { return 1; }\n"
        "  while (a) { { return 2; } }\n"
        "  return;\n"
        "}\n");
    ASSERT_TRUE(compiled.generated) << compiled.errors();
    const CodeBytes& code = compiled.generator.code();
    const std::vector<Instruction> instructions = walk(code);
    ASSERT_EQ(instructions.back().opcode, static_cast<std::uint8_t>(Opcode::end));
    const std::uint32_t end = instructions.back().offset;
    int returns = 0;
    for (std::size_t i = 1; i < instructions.size(); ++i) {
        const Instruction& at = instructions[i];
        if (at.opcode != static_cast<std::uint8_t>(Opcode::jump)) continue;
        const std::uint8_t before = instructions[i - 1].opcode;
        if (before == static_cast<std::uint8_t>(Opcode::push_number) ||
            before == static_cast<std::uint8_t>(Opcode::push_void)) {
            EXPECT_EQ(read_u32(code.data() + at.offset + 1), end);
            ++returns;
        }
    }
    EXPECT_EQ(returns, 3);
}

// ---- the declaration block and the program layout

TEST(GenerationPass, TheDeclarationBlockFollowsTheGlobalSlotOrder) {
    const Compilation compiled(
        "import lib.io, maths;\n"
        "object g1, g2;\n"
        "f() { h(); g2 := C; }\n"
        "class C { object m; k() { m := 1; } }\n"
        "h() { }\n");
    ASSERT_TRUE(compiled.generated) << compiled.errors();
    const std::string code = compiled.code();
    const std::string block = code.substr(0, code.find("end\n") + 4);
    EXPECT_EQ(block,
              "import \"lib.io\"\n"
              "import \"maths\"\n"
              "declare_variable \"g1\"\n"
              "declare_variable \"g2\"\n"
              "declare_function 71 \"f\"\n"
              "begin_class \"C\"\n"
              "declare_variable \"m\"\n"
              "declare_function 88 \"k\"\n"
              "end_class\n"
              "declare_function 100 \"h\"\n"
              "end\n");
    // Slots: io 0, maths 1, g1 2, g2 3, f 4, C 5, h 6.
    EXPECT_EQ(code.substr(block.size()),
              "set_locals 0\n"
              "push_global 6\n"
              "call 0\n"
              "pop\n"
              "push_global_ref 3\n"
              "push_global 5\n"
              "assign\n"
              "push_void\n"
              "end\n"
              "set_locals 0\n"
              "push_member_ref 0\n"
              "push_number 1\n"
              "assign\n"
              "push_void\n"
              "end\n"
              "set_locals 0\n"
              "push_void\n"
              "end\n");
    // Each function's entry is its set_locals.
    for (const Instruction& at : walk(compiled.generator.code())) {
        if (at.opcode != static_cast<std::uint8_t>(Opcode::declare_function)) continue;
        const std::uint32_t entry = read_u32(compiled.generator.code().data() + at.offset + 1);
        EXPECT_EQ(compiled.generator.code()[entry], static_cast<std::uint8_t>(Opcode::set_locals));
    }
}

TEST(GenerationPass, LinesOfTheDeclarationsAreZeroAndOfStatementsTheirSourceLine) {
    const Compilation compiled("object g;\nf() {\n  g :=\n    2;\n}\n");
    ASSERT_TRUE(compiled.generated) << compiled.errors();
    const Generator& generator = compiled.generator;
    ASSERT_EQ(generator.lines().size(), generator.code().size());
    std::vector<std::int32_t> first_lines;
    for (const Instruction& at : walk(generator.code())) {
        first_lines.push_back(generator.lines()[at.offset]);
        for (std::uint32_t i = 1; i < at.size; ++i) EXPECT_EQ(generator.lines()[at.offset + i], -1);
    }
    // declare_variable, declare_function, end | set_locals 0 (line of the name
    // is not set yet), push_global_ref, push_number, assign, push_void, end.
    const std::vector<std::int32_t> expected = {0, 0, 0, -1, 3, 4, 4, 4, 4};
    EXPECT_EQ(first_lines, expected);
}

// ---- failures

std::string parameters(int count, const char* prefix) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i == 0 ? "" : ", ") + std::string(prefix) + std::to_string(i);
    return list;
}

TEST(GenerationPass, LimitsOfTheSourceRaiseTheGeneratorsMessages) {
    struct Case {
        std::string source;
        const char* errors;
    } cases[] = {
        // Parameters and locals share the frame. (Lists are right-recursive:
        // a list of 250 or more items overflows the parse stack first, so the
        // call limit is only met by the generator's own test.)
        {"f(" + parameters(100, "p") + ") { object " + parameters(100, "q") + "; object " +
             parameters(55, "r") + "; r54 := p0; }",
         ""},
        {"f(" + parameters(100, "p") + ") { object " + parameters(100, "q") + "; { object " +
             parameters(56, "r") + "; } }",
         "t.tsf: More than 256 local variables not supported"},
        {"object " + std::string(254, 'n') + ";", ""},
        {"object " + std::string(255, 'n') + ";", "t.tsf: Names longer than 254 characters not supported"},
        {"f(a) { a." + std::string(255, 'm') + "; }",
         "t.tsf: Names longer than 254 characters not supported"},
        {"f() {\n\n  zz := 1;\n}", "t.tsf(3): Id not found \"zz\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 40));
        const Compilation compiled(c.source);
        EXPECT_TRUE(compiled.parsed);
        EXPECT_EQ(compiled.errors(), c.errors);
        EXPECT_EQ(compiled.generated, std::string(c.errors).empty());
    }
}

TEST(GenerationPass, AGenerationErrorFollowsEarlierMessagesOnItsOwnLine) {
    std::istringstream stream("f(a, a) { zz := 1; }");
    StreamScanner scanner("t.tsf", stream);
    Parser parser(scanner);
    EXPECT_FALSE(parser.parse());
    Generator generator;
    EXPECT_FALSE(parser.generate(generator));
    EXPECT_EQ(parser.error_text(),
              "t.tsf(1):Can't name two parameters the same\nt.tsf(1): Id not found \"zz\"");
    EXPECT_EQ(parser.error_count(), 2);
}

}  // namespace
}  // namespace kvr::script::test
