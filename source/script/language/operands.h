// Reading and writing the operands of byte-code instructions (opcodes.h
// shows the layouts).
//
// Fixed operands are little-endian whatever the host's byte order. Name
// operands come in two forms: the compiler writes the text, and the machine
// rewrites an operand in place the first time it runs it, to (id << 8,
// size), so later runs read the id from the code without touching the name
// table. Because the rewritten id only means something in the process that
// interned it, code must be saved to a compiled file before it first runs.
//
// A name that the interned form cannot hold (more than 254 characters, or an
// id of 2^24 or more) keeps its text form and is interned on every run.
//
// The readers trust the code: a text operand must be NUL-terminated inside
// the buffer and offsets must be in range. Code from outside is checked
// before it runs. Main thread only where code is rewritten (take_name).
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "script/language/opcodes.h"
#include "utility/text/idstring.h"

namespace kvr::script {

using CodeBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t read_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr std::uint32_t read_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr float read_f32(const std::uint8_t* p) { return std::bit_cast<float>(read_u32(p)); }

constexpr void write_u16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void write_u32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

constexpr void write_f32(std::uint8_t* p, float value) { write_u32(p, std::bit_cast<std::uint32_t>(value)); }

// Text and name operands.

inline constexpr std::uint32_t min_text_operand_size = 5;
inline constexpr std::size_t max_interned_name_length = 254;
inline constexpr std::int32_t interned_id_limit = 1 << 24;

// Bytes taken by a text (or text-form name) operand of `length` characters.
constexpr std::uint32_t text_operand_size(std::size_t length) {
    return length + 1 < min_text_operand_size ? min_text_operand_size
                                              : static_cast<std::uint32_t>(length + 1);
}

// Characters of the text operand at p, before its NUL.
constexpr std::size_t operand_text_length(const std::uint8_t* p) {
    std::size_t length = 0;
    while (p[length] != 0) ++length;
    return length;
}

inline std::string_view operand_text(const std::uint8_t* p) {
    return {reinterpret_cast<const char*>(p), operand_text_length(p)};
}

constexpr std::uint32_t text_operand_size_at(const std::uint8_t* p) {
    return text_operand_size(operand_text_length(p));
}

// A name's first byte is 0 only in the interned form (names are never empty).
constexpr bool is_interned_name(const std::uint8_t* p) { return p[0] == 0; }
constexpr std::int32_t interned_name_id(const std::uint8_t* p) {
    return static_cast<std::int32_t>(read_u32(p) >> 8);
}
constexpr std::uint32_t interned_name_size(const std::uint8_t* p) { return p[4]; }

// Overwrites the first five bytes of the operand; `size` is its full length.
constexpr void write_interned_name(std::uint8_t* p, std::int32_t id, std::uint32_t size) {
    write_u32(p, static_cast<std::uint32_t>(id) << 8);
    p[4] = static_cast<std::uint8_t>(size);
}

constexpr bool fits_interned_form(std::size_t length, std::int32_t id) {
    return length <= max_interned_name_length && id < interned_id_limit;
}

// Bytes taken by the name operand at p, in either form.
constexpr std::uint32_t name_operand_size_at(const std::uint8_t* p) {
    return is_interned_name(p) ? interned_name_size(p) : text_operand_size_at(p);
}

// Appends `text` as a text operand: its bytes up to its first NUL, a NUL,
// and zero bytes up to 5 in all. A string may be empty, a name may not:
// its first byte would read as the interned form.
void append_text_operand(CodeBytes& code, std::string_view text);

struct NameOperand {
    idstring id;
    std::uint32_t size;  // bytes of the operand; the next operand follows
};

namespace detail {
NameOperand intern_name_operand(std::uint8_t* p);
}

// The id of the name operand at p. The first run of a text-form operand
// interns it and rewrites it to the interned form (when that can hold it).
inline NameOperand take_name(std::uint8_t* p) {
    if (is_interned_name(p)) [[likely]] {
        return {idstring::from_id(interned_name_id(p)), interned_name_size(p)};
    }
    return detail::intern_name_operand(p);
}

// Operand bytes of the instruction whose opcode byte is just before p; 0
// for an invalid opcode.
constexpr std::uint32_t operand_size(Opcode op, const std::uint8_t* p) {
    const Operands operands = info(op).operands;
    switch (operands) {
        case Operands::name:
            return name_operand_size_at(p);
        case Operands::string:
            return text_operand_size_at(p);
        case Operands::offset_name:
            return 4 + name_operand_size_at(p + 4);
        default:
            return fixed_operand_size(operands);
    }
}

}  // namespace kvr::script
