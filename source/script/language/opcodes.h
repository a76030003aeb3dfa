// The byte-code instruction set shared by the code generator and the
// byte-code machine; the same bytes are the content of compiled script files,
// so the numbering and the operand layout are a file format.
//
// Encoding: one opcode byte, then its operands packed with no alignment or
// padding; multi-byte integers little-endian (operands.h reads and writes
// them). Code offsets count from the first byte of the program's code buffer.
//
//   +--------+----------------------------------------------+
//   | opcode | operands (layout fixed by the opcode)        |
//   +--------+----------------------------------------------+
//     1 byte
//
//   u8       [b0]                        index or count
//   u16      [lo][hi]                    global slot
//   offset   [b0][b1][b2][b3]            u32 code offset
//   f32      [b0][b1][b2][b3]            IEEE-754 single bits
//   string   [c0 c1 ... cL-1][0]{pad}    NUL-terminated text, padded with
//                                        zeros to max(L + 1, 5) bytes
//   name, text form (as written by the compiler, first byte never 0):
//            [c0 c1 ... cL-1][0]{pad}    as a string
//   name, interned form (written by the machine on first execution):
//            [0][id0][id1][id2][size]... bytes 0-3 = (id << 8) as u32, byte 4
//                                        = max(L + 1, 5); later bytes keep
//                                        their old contents and are skipped
//
// Stack notes below: V is the value stack, L the local stack; "a b -> c"
// pops b (the top) and a, then pushes c. Opcodes 48 to 255 are invalid.
//
// Everything here is constant data; any thread may read it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kvr::script {

// X(name, operands, V pops, V pushes)
// clang-format off
#define KVR_SCRIPT_OPCODES(X)                                                                          \
    X(end,               none,        0, 0) /* ends the run: function or method returns, top level done */ \
    X(import,            name,        0, 0) /* appends the parent library's member as a global slot      */ \
    X(declare_variable,  name,        0, 0) /* appends a void global, or a member variable in a class    */ \
    X(declare_function,  offset_name, 0, 0) /* appends a function global, or a method in a class         */ \
    X(begin_class,       name,        0, 0) /* appends a class-factory global; opens the class body      */ \
    X(end_class,         none,        0, 0) /* files the class under declaration; closes its body        */ \
    X(push_number,       f32,         0, 1) /* V: -> number                                              */ \
    X(push_string,       string,      0, 1) /* V: -> new string of the operand text                      */ \
    X(push_true,         none,        0, 1) /* V: -> true                                                */ \
    X(push_false,        none,        0, 1) /* V: -> false                                               */ \
    X(push_void,         none,        0, 1) /* V: -> void                                                */ \
    X(push_this,         none,        0, 1) /* V: -> instance value of the running method                */ \
    X(push_global,       u16,         0, 1) /* V: -> copy of global slot                                 */ \
    X(push_global_ref,   u16,         0, 1) /* V: -> reference to global slot                            */ \
    X(push_member,       u8,          0, 1) /* V: -> copy of member of the running instance              */ \
    X(push_member_ref,   u8,          0, 1) /* V: -> reference to member of the running instance         */ \
    X(push_local,        u8,          0, 1) /* V: -> copy of local (frame base + u8)                     */ \
    X(push_local_ref,    u8,          0, 1) /* V: -> reference to local                                  */ \
    X(to_number,         none,        1, 1) /* V: a -> number(a.to_number)                               */ \
    X(to_string,         none,        1, 1) /* V: a -> string(a.to_string)                               */ \
    X(to_boolean,        none,        1, 1) /* V: a -> boolean(a.to_bool)                                */ \
    X(pop,               none,        1, 0) /* V: a ->                                                   */ \
    X(add,               none,        2, 1) /* V: a b -> a.add(b)                                        */ \
    X(subtract,          none,        2, 1) /* V: a b -> a.subtract(b)                                   */ \
    X(multiply,          none,        2, 1) /* V: a b -> a.multiply(b), b.multiply(a) when a is a number */ \
    X(divide,            none,        2, 1) /* V: a b -> a.divide(b)                                     */ \
    X(modulo,            none,        2, 1) /* V: a b -> number fmod(a, b)                               */ \
    X(negate,            none,        1, 1) /* V: a -> number -a                                         */ \
    X(number_add,        none,        2, 1) /* V: a b -> number a + b                                    */ \
    X(number_subtract,   none,        2, 1) /* V: a b -> number a - b                                    */ \
    X(number_multiply,   none,        2, 1) /* V: a b -> number a * b                                    */ \
    X(number_divide,     none,        2, 1) /* V: a b -> number a / b                                    */ \
    X(discard,           none,        1, 0) /* V: a ->             (same as pop)                         */ \
    X(less,              none,        2, 1) /* V: a b -> a.less(b)                                       */ \
    X(less_equal,        none,        2, 1) /* V: a b -> not b.less(a)                                   */ \
    X(equal,             none,        2, 1) /* V: a b -> a.equals(b)                                     */ \
    X(greater_equal,     none,        2, 1) /* V: a b -> not a.less(b)                                   */ \
    X(greater,           none,        2, 1) /* V: a b -> b.less(a)                                       */ \
    X(not_equal,         none,        2, 1) /* V: a b -> a.less(b) or b.less(a)                          */ \
    X(set_locals,        u8,          0, 0) /* L: resized to frame base + u8 (void fill / release)       */ \
    X(assign,            none,        2, 0) /* V: ref value -> ; ref.assign(value)                       */ \
    X(jump,              offset,      0, 0) /* continues at offset                                       */ \
    X(jump_if_true,      offset,      1, 0) /* V: a -> ; jumps when a.to_bool                            */ \
    X(jump_if_false,     offset,      1, 0) /* V: a -> ; jumps when not a.to_bool                        */ \
    X(get_member,        name,        1, 1) /* V: a -> a.get_member(name, throwing)                      */ \
    X(call,              u8,          1, 1) /* V: f -> f(last u8 entries of L); L: those entries popped  */ \
    X(push_argument,     none,        1, 0) /* V: a -> ; L: -> a   (next argument of the coming call)    */ \
    X(get_value,         none,        1, 1) /* V: a -> a.get_value                                       */
// clang-format on

enum class Opcode : std::uint8_t {
#define KVR_OPCODE_ENUM(name, operands, pops, pushes) name,
    KVR_SCRIPT_OPCODES(KVR_OPCODE_ENUM)
#undef KVR_OPCODE_ENUM
};

inline constexpr std::uint32_t opcode_count = 0
#define KVR_OPCODE_COUNT(name, operands, pops, pushes) +1
    KVR_SCRIPT_OPCODES(KVR_OPCODE_COUNT)
#undef KVR_OPCODE_COUNT
    ;
static_assert(opcode_count == 48, "the instruction set has 48 opcodes; bytes 48-255 are invalid");

// What follows the opcode byte. `invalid` marks the bytes 48-255.
enum class Operands : std::uint8_t {
    none,         // nothing
    u8,           // 1 byte
    u16,          // 2 bytes
    offset,       // u32 code offset
    f32,          // 4 bytes of float bits
    name,         // name operand, either form
    string,       // string operand, never rewritten
    offset_name,  // u32 code offset, then a name operand
    invalid,
};

struct OpcodeInfo {
    std::string_view name;  // listing name, "invalid" for bytes 48-255
    Operands operands;
    std::uint8_t pops;    // value-stack entries taken
    std::uint8_t pushes;  // value-stack entries left
};

// Indexed by the opcode byte; all 256 bytes have an entry.
inline constexpr std::array<OpcodeInfo, 256> opcode_info = [] {
    std::array<OpcodeInfo, 256> table{};
    for (auto& info : table) info = {"invalid", Operands::invalid, 0, 0};
    std::uint32_t op = 0;
#define KVR_OPCODE_INFO(name, operands, pops, pushes) table[op++] = {#name, Operands::operands, pops, pushes};
    KVR_SCRIPT_OPCODES(KVR_OPCODE_INFO)
#undef KVR_OPCODE_INFO
    return table;
}();

constexpr bool is_valid_opcode(std::uint8_t byte) { return byte < opcode_count; }

constexpr const OpcodeInfo& info(Opcode op) { return opcode_info[static_cast<std::uint8_t>(op)]; }

// Operand bytes of layouts with a fixed size; name, string and the name part
// of offset_name vary (operands.h measures them).
constexpr std::uint32_t fixed_operand_size(Operands operands) {
    switch (operands) {
        case Operands::u8:
            return 1;
        case Operands::u16:
            return 2;
        case Operands::offset:
        case Operands::f32:
        case Operands::offset_name:
            return 4;
        default:
            return 0;
    }
}

}  // namespace kvr::script
