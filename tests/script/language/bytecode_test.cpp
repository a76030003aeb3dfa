#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "script/language/assembler.h"
#include "script/language/opcodes.h"
#include "script/language/operands.h"
#include "script/value_test_support.h"

namespace kvr::script {
namespace {

using test::assemble;
using test::assemble_code;
using test::disassemble;

// The instruction set as the file format fixes it: number, name, operand
// layout and value-stack effect.
struct OpcodeCase {
    std::uint8_t number;
    std::string_view name;
    Operands operands;
    int pops;
    int pushes;
};

constexpr OpcodeCase instruction_set[] = {
    {0, "end", Operands::none, 0, 0},
    {1, "import", Operands::name, 0, 0},
    {2, "declare_variable", Operands::name, 0, 0},
    {3, "declare_function", Operands::offset_name, 0, 0},
    {4, "begin_class", Operands::name, 0, 0},
    {5, "end_class", Operands::none, 0, 0},
    {6, "push_number", Operands::f32, 0, 1},
    {7, "push_string", Operands::string, 0, 1},
    {8, "push_true", Operands::none, 0, 1},
    {9, "push_false", Operands::none, 0, 1},
    {10, "push_void", Operands::none, 0, 1},
    {11, "push_this", Operands::none, 0, 1},
    {12, "push_global", Operands::u16, 0, 1},
    {13, "push_global_ref", Operands::u16, 0, 1},
    {14, "push_member", Operands::u8, 0, 1},
    {15, "push_member_ref", Operands::u8, 0, 1},
    {16, "push_local", Operands::u8, 0, 1},
    {17, "push_local_ref", Operands::u8, 0, 1},
    {18, "to_number", Operands::none, 1, 1},
    {19, "to_string", Operands::none, 1, 1},
    {20, "to_boolean", Operands::none, 1, 1},
    {21, "pop", Operands::none, 1, 0},
    {22, "add", Operands::none, 2, 1},
    {23, "subtract", Operands::none, 2, 1},
    {24, "multiply", Operands::none, 2, 1},
    {25, "divide", Operands::none, 2, 1},
    {26, "modulo", Operands::none, 2, 1},
    {27, "negate", Operands::none, 1, 1},
    {28, "number_add", Operands::none, 2, 1},
    {29, "number_subtract", Operands::none, 2, 1},
    {30, "number_multiply", Operands::none, 2, 1},
    {31, "number_divide", Operands::none, 2, 1},
    {32, "discard", Operands::none, 1, 0},
    {33, "less", Operands::none, 2, 1},
    {34, "less_equal", Operands::none, 2, 1},
    {35, "equal", Operands::none, 2, 1},
    {36, "greater_equal", Operands::none, 2, 1},
    {37, "greater", Operands::none, 2, 1},
    {38, "not_equal", Operands::none, 2, 1},
    {39, "set_locals", Operands::u8, 0, 0},
    {40, "assign", Operands::none, 2, 0},
    {41, "jump", Operands::offset, 0, 0},
    {42, "jump_if_true", Operands::offset, 1, 0},
    {43, "jump_if_false", Operands::offset, 1, 0},
    {44, "get_member", Operands::name, 1, 1},
    {45, "call", Operands::u8, 1, 1},
    {46, "push_argument", Operands::none, 1, 0},
    {47, "get_value", Operands::none, 1, 1},
};

TEST(Opcodes, NumberingLayoutAndStackEffectAreTheFileFormat) {
    ASSERT_EQ(std::size(instruction_set), opcode_count);
    for (const OpcodeCase& expected : instruction_set) {
        SCOPED_TRACE(expected.name);
        const OpcodeInfo& actual = opcode_info[expected.number];
        EXPECT_TRUE(is_valid_opcode(expected.number));
        EXPECT_EQ(actual.name, expected.name);
        EXPECT_EQ(actual.operands, expected.operands);
        EXPECT_EQ(actual.pops, expected.pops);
        EXPECT_EQ(actual.pushes, expected.pushes);
    }
    static_assert(static_cast<int>(Opcode::get_value) == 47 && static_cast<int>(Opcode::jump) == 41);
}

TEST(Opcodes, BytesFrom48UpAreInvalid) {
    for (int byte = 48; byte < 256; ++byte) {
        EXPECT_FALSE(is_valid_opcode(static_cast<std::uint8_t>(byte))) << byte;
        EXPECT_EQ(opcode_info[static_cast<std::size_t>(byte)].operands, Operands::invalid) << byte;
    }
}

// Fixed operands: little-endian on every host, and every value survives.
constexpr bool round_trips(std::uint32_t value) {
    std::uint8_t bytes[4]{};
    write_u32(bytes, value);
    const bool u32 = read_u32(bytes) == value && bytes[0] == (value & 0xFF);
    write_u16(bytes, static_cast<std::uint16_t>(value));
    write_f32(bytes, 2.5f);
    return u32 && read_f32(bytes) == 2.5f;
}
static_assert(round_trips(0xDEADBEEF) && round_trips(0));

TEST(Operands, FixedOperandsAreLittleEndianAndRoundTrip) {
    std::uint8_t bytes[4]{};
    write_u32(bytes, 0x04030201u);
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::vector<int>{1, 2, 3, 4}));
    write_u16(bytes, 0xBEEF);
    EXPECT_EQ(bytes[0], 0xEF);
    EXPECT_EQ(bytes[1], 0xBE);
    write_f32(bytes, 1.5f);  // 0x3FC00000
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}),
              (std::vector<int>{0, 0, 0xC0, 0x3F}));

    for (const std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x00FF00FFu}) {
        write_u32(bytes, value);
        EXPECT_EQ(read_u32(bytes), value);
    }
    for (const std::uint16_t value : {0, 1, 0x7FFF, 0x8000, 0xFFFF}) {
        write_u16(bytes, value);
        EXPECT_EQ(read_u16(bytes), value);
    }
    const float floats[] = {0.0f,
                            -0.0f,
                            0.1f,
                            -7.25f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (const float value : floats) {
        write_f32(bytes, value);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read_f32(bytes)), std::bit_cast<std::uint32_t>(value))
            << value;
    }
}

TEST(Operands, TextOperandsTakeAtLeastFiveBytes) {
    struct Case {
        std::string_view text;
        std::uint32_t size;
    };
    for (const Case& c :
         {Case{"", 5}, Case{"a", 5}, Case{"abc", 5}, Case{"abcd", 5}, Case{"abcdefghij", 11}}) {
        CodeBytes code;
        append_text_operand(code, c.text);
        ASSERT_EQ(code.size(), c.size) << c.text;
        EXPECT_EQ(text_operand_size(c.text.size()), c.size);
        EXPECT_EQ(text_operand_size_at(code.data()), c.size);
        EXPECT_EQ(operand_text(code.data()), c.text);
        for (std::size_t i = c.text.size(); i < code.size(); ++i) EXPECT_EQ(code[i], 0) << c.text;
    }
    // Only the text up to a NUL is written.
    CodeBytes code;
    append_text_operand(code, std::string_view("ab\0cdefgh", 9));
    EXPECT_EQ(code, (CodeBytes{'a', 'b', 0, 0, 0}));
    // An empty push_string is six bytes with its opcode.
    EXPECT_EQ(assemble_code("push_string \"\"").size(), 6u);
}

TEST(Operands, NameIsInternedAndRewrittenOnFirstUseOnly) {
    for (const std::string name : {"q7z", "operand_name_x"}) {
        SCOPED_TRACE(name);
        CodeBytes code = assemble_code("get_member \"" + name + "\"\nend");
        const CodeBytes before = code;
        const std::uint32_t size = text_operand_size(name.size());
        const std::int32_t interned_before = idstring_table::instance().count();

        const NameOperand first = take_name(code.data() + 1);
        EXPECT_EQ(first.id, idstring(name));
        EXPECT_EQ(first.size, size);
        EXPECT_EQ(idstring_table::instance().count(), interned_before + 1);

        // 0, the id's low 24 bits, the operand's length; the rest untouched.
        const std::uint32_t id = static_cast<std::uint32_t>(first.id.id());
        EXPECT_EQ((CodeBytes{code.begin() + 1, code.begin() + 6}),
                  (CodeBytes{0, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                             static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(size)}));
        EXPECT_TRUE(std::equal(code.begin() + 6, code.end(), before.begin() + 6));

        const CodeBytes rewritten = code;
        const NameOperand second = take_name(code.data() + 1);
        EXPECT_EQ(second.id, first.id);
        EXPECT_EQ(second.size, size);
        EXPECT_EQ(code, rewritten);
        EXPECT_EQ(operand_size(Opcode::get_member, code.data() + 1), size);
        EXPECT_EQ(code[1 + size], static_cast<std::uint8_t>(Opcode::end));
        EXPECT_EQ(disassemble(code), "get_member \"" + name + "\"\nend\n");
    }
}

TEST(Operands, NameTooLongForTheInternedFormStaysText) {
    const std::string name(255, 'n');
    CodeBytes code;
    append_text_operand(code, name);
    const CodeBytes before = code;
    for (int run = 0; run < 2; ++run) {
        const NameOperand operand = take_name(code.data());
        EXPECT_EQ(operand.id, idstring(name));
        EXPECT_EQ(operand.size, 256u);
        EXPECT_EQ(code, before);
    }
    CodeBytes longest;
    append_text_operand(longest, std::string(254, 'n'));
    EXPECT_EQ(take_name(longest.data()).size, 255u);
    EXPECT_TRUE(is_interned_name(longest.data()));
    EXPECT_EQ(interned_name_size(longest.data()), 255u);

    EXPECT_TRUE(fits_interned_form(254, (1 << 24) - 1));
    EXPECT_FALSE(fits_interned_form(254, 1 << 24));
    EXPECT_FALSE(fits_interned_form(255, 1));
}

TEST(Operands, OperandSizeCoversEveryLayout) {
    CodeBytes code = assemble_code(R"(
        declare_function 77 "name_of_eleven"
        push_local 3
        push_global 70
        jump 0
        push_number 2
        push_string "hello world"
        import Math
        end
    )");
    const std::uint32_t expected[] = {4 + 15, 1, 2, 4, 4, 12, 5, 0};
    take_name(code.data() + 1 + 4);  // interned sizes read the same
    std::size_t at = 0;
    for (const std::uint32_t size : expected) {
        const Opcode op = static_cast<Opcode>(code[at]);
        EXPECT_EQ(operand_size(op, code.data() + at + 1), size) << info(op).name;
        at += 1 + size;
    }
    EXPECT_EQ(at, code.size());
}

TEST(Assembler, EveryOpcodeRoundTripsThroughTheListing) {
    const std::map<Operands, std::string> sample_operand = {
        {Operands::none, ""},
        {Operands::u8, " 200"},
        {Operands::u16, " 65535"},
        {Operands::offset, " start"},
        {Operands::f32, " -0.1"},
        {Operands::name, " some_name"},
        {Operands::offset_name, " finish f"},
        {Operands::string, " \"tab\\tquote\\\" \\x01\""},
    };
    std::string source = "start:\n";
    for (std::uint32_t op = 0; op < opcode_count; ++op) {
        source += std::string(opcode_info[op].name) + sample_operand.at(opcode_info[op].operands);
        source += '\n';
    }
    source += "finish: .byte 48 255\n";
    const test::Assembly assembly = assemble(source);
    EXPECT_EQ(assembly.labels.at("start"), 0u);
    EXPECT_EQ(assembly.labels.at("finish"), assembly.code.size() - 2);

    const auto instructions = test::walk(assembly.code);
    ASSERT_EQ(instructions.size(), opcode_count + 2);
    for (std::uint32_t op = 0; op < opcode_count; ++op) EXPECT_EQ(instructions[op].opcode, op);

    const std::string listing = disassemble(assembly.code);
    EXPECT_EQ(assemble_code(listing), assembly.code) << listing;
    EXPECT_NE(listing.find("declare_function " + std::to_string(assembly.code.size() - 2) + " \"f\"\n"),
              std::string::npos);
    EXPECT_NE(listing.find("push_number -0.1\n"), std::string::npos);
    EXPECT_NE(listing.find(".byte 48\n.byte 255\n"), std::string::npos);
}

TEST(Assembler, LabelsResolveBackwardAndForward) {
    const test::Assembly assembly = assemble(R"(
        top:  push_true
              jump_if_false out   ; forward
              jump top            ; backward
        out:  end
    )");
    EXPECT_EQ(assembly.labels.at("out"), 11u);
    EXPECT_EQ(read_u32(assembly.code.data() + 2), 11u);
    EXPECT_EQ(read_u32(assembly.code.data() + 7), 0u);
}

TEST(Assembler, BadSourceIsReportedWithItsLine) {
    struct Case {
        std::string_view source;
        std::string_view error;
    };
    const Case cases[] = {
        {"end\nfrobnicate", "line 2: unknown opcode 'frobnicate'"},
        {"push_local 256", "line 1: bad number '256' (at most 255)"},
        {"push_global -1", "line 1: bad number '-1' (at most 65535)"},
        {"call", "line 1: call takes 1 operand(s)"},
        {"declare_function 5", "line 1: declare_function takes 2 operand(s)"},
        {"jump nowhere", "line 1: unknown label 'nowhere'"},
        {"a: end\na: end", "line 2: label 'a' defined twice"},
        {"push_string \"open", "line 1: unterminated text"},
        {"push_number 1.5x", "line 1: bad number '1.5x'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::error_text([&] { assemble(c.source); }), c.error) << c.source;
    }
}

TEST(Assembler, WalkRefusesOperandsPastTheEnd) {
    for (const CodeBytes& code : {CodeBytes{6, 0, 0}, CodeBytes{7, 'a', 'b'}, CodeBytes{44, 0, 1, 0},
                                  CodeBytes{44, 0, 1, 0, 0, 9}, CodeBytes{3, 0, 0, 0, 0}}) {
        EXPECT_THROW(test::walk(code), std::out_of_range) << int{code[0]};
    }
}

}  // namespace
}  // namespace kvr::script
