// The byte sink of the script compiler.
//
// Generator appends opcodes (opcodes.h) with their inline operands to one
// code buffer and keeps a line table with exactly one entry per code byte:
// an instruction's first byte carries the source line given with it, its
// operand bytes -1. The generation pass (Parser::generate) drives it; the
// loader copies the code and the line table out afterwards.
//
// Every emit checks the operand's range and throws GeneratorError instead of
// writing a truncated value: local and member indexes, set_locals and
// argument counts up to 255, global slots up to 65535, names of 1 to 254
// characters (the machine rewrites a name in place to its interned id and
// keeps its size in one byte). The emits are grouped by operand layout; each
// takes only opcodes of its layout. Nothing is written when an emit throws.
//
// One generator per compilation, on one thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "script/language/opcodes.h"
#include "script/language/operands.h"

namespace kvr::script {

class Generator {
public:
    Generator() = default;

    // Opcodes without operand: end, end_class, the pushes of constants and
    // this, the conversions, pop, the arithmetic and comparison operations,
    // assign, push_argument and get_value.
    void emit(Opcode op, std::int32_t line);
    // import, declare_variable, begin_class, get_member.
    void emit_name(Opcode op, std::string_view name, std::int32_t line);
    // declare_function: the entry's code position (-1 while unknown, patched
    // later), then the name.
    void emit_declare_function(std::int32_t position, std::string_view name, std::int32_t line);
    void emit_push_number(float value, std::int32_t line);
    // The text up to its first zero byte; any length.
    void emit_push_string(std::string_view text, std::int32_t line);
    // push_global, push_global_ref.
    void emit_global(Opcode op, std::int32_t slot, std::int32_t line);
    // push_member, push_member_ref.
    void emit_member(Opcode op, std::int32_t index, std::int32_t line);
    // push_local, push_local_ref.
    void emit_local(Opcode op, std::int32_t slot, std::int32_t line);
    void emit_set_locals(std::int32_t count, std::int32_t line);
    // jump, jump_if_true, jump_if_false; -1 while the target is unknown.
    void emit_jump(Opcode op, std::int32_t position, std::int32_t line);
    void emit_call(std::int32_t argument_count, std::int32_t line);

    // The code position of the next opcode.
    std::int32_t code_size() const { return static_cast<std::int32_t>(code_.size()); }
    // Writes `value` into the four bytes after the opcode at `position`.
    // Throws std::out_of_range when they lie outside the code.
    void patch(std::int32_t position, std::int32_t value);

    const CodeBytes& code() const { return code_; }
    // Room for this many code bytes (and their lines) without growing.
    void reserve(std::size_t bytes) {
        code_.reserve(bytes);
        lines_.reserve(bytes);
    }
    const std::vector<std::int32_t>& lines() const;

private:
    void emit_u8(Opcode op, std::int32_t value, const char* message, std::int32_t line);
    void append_u32(std::uint32_t value);
    void finish(std::int32_t line);

    CodeBytes code_;
    // One line per code byte, and beyond the code -1s filled ahead in bulk
    // (lines() cuts them off).
    mutable std::vector<std::int32_t> lines_;
    std::int32_t emitted_ = 0;  // the code size after the last opcode
};

}  // namespace kvr::script
