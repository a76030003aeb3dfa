#include "script/language/compiler/generator.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <stdexcept>

#include "script/language/compiler/compiler_error.h"

namespace kvr::script {

namespace {

constexpr const char* too_many_locals = "More than 256 local variables not supported";

// A name's text up to its first zero byte, checked against what the
// interned form can hold.
std::string_view checked_name(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    if (name.empty()) throw GeneratorError("Empty names not supported");
    if (name.size() > max_interned_name_length) {
        throw GeneratorError("Names longer than 254 characters not supported");
    }
    return name;
}

}  // namespace

void Generator::emit(Opcode op, std::int32_t line) {
    assert(info(op).operands == Operands::none);
    code_.push_back(static_cast<std::uint8_t>(op));
    finish(line);
}

void Generator::emit_name(Opcode op, std::string_view name, std::int32_t line) {
    assert(info(op).operands == Operands::name);
    const std::string_view text = checked_name(name);
    code_.push_back(static_cast<std::uint8_t>(op));
    append_text_operand(code_, text);
    finish(line);
}

void Generator::emit_declare_function(std::int32_t position, std::string_view name, std::int32_t line) {
    const std::string_view text = checked_name(name);
    code_.push_back(static_cast<std::uint8_t>(Opcode::declare_function));
    append_u32(static_cast<std::uint32_t>(position));
    append_text_operand(code_, text);
    finish(line);
}

void Generator::emit_push_number(float value, std::int32_t line) {
    code_.push_back(static_cast<std::uint8_t>(Opcode::push_number));
    append_u32(std::bit_cast<std::uint32_t>(value));
    finish(line);
}

void Generator::emit_push_string(std::string_view text, std::int32_t line) {
    code_.push_back(static_cast<std::uint8_t>(Opcode::push_string));
    append_text_operand(code_, text);
    finish(line);
}

void Generator::emit_global(Opcode op, std::int32_t slot, std::int32_t line) {
    assert(op == Opcode::push_global || op == Opcode::push_global_ref);
    // The message speaks of locals, as the machine's users know it.
    if (slot < 0 || slot > 0xFFFF) throw GeneratorError("More than 65536 local variables not supported");
    code_.push_back(static_cast<std::uint8_t>(op));
    code_.push_back(static_cast<std::uint8_t>(slot));
    code_.push_back(static_cast<std::uint8_t>(slot >> 8));
    finish(line);
}

void Generator::emit_member(Opcode op, std::int32_t index, std::int32_t line) {
    assert(op == Opcode::push_member || op == Opcode::push_member_ref);
    emit_u8(op, index, "More than 256 class members not supported", line);
}

void Generator::emit_local(Opcode op, std::int32_t slot, std::int32_t line) {
    assert(op == Opcode::push_local || op == Opcode::push_local_ref);
    emit_u8(op, slot, too_many_locals, line);
}

void Generator::emit_set_locals(std::int32_t count, std::int32_t line) {
    emit_u8(Opcode::set_locals, count, too_many_locals, line);
}

void Generator::emit_call(std::int32_t argument_count, std::int32_t line) {
    emit_u8(Opcode::call, argument_count, "More than 256 parameters not supported", line);
}

void Generator::emit_jump(Opcode op, std::int32_t position, std::int32_t line) {
    assert(info(op).operands == Operands::offset);
    code_.push_back(static_cast<std::uint8_t>(op));
    append_u32(static_cast<std::uint32_t>(position));
    finish(line);
}

void Generator::patch(std::int32_t position, std::int32_t value) {
    if (position < 0 || static_cast<std::size_t>(position) + 5 > code_.size()) {
        throw std::out_of_range("code patch outside the code");
    }
    write_u32(code_.data() + position + 1, static_cast<std::uint32_t>(value));
}

void Generator::emit_u8(Opcode op, std::int32_t value, const char* message, std::int32_t line) {
    if (value < 0 || value > 0xFF) throw GeneratorError(message);
    code_.push_back(static_cast<std::uint8_t>(op));
    code_.push_back(static_cast<std::uint8_t>(value));
    finish(line);
}

void Generator::append_u32(std::uint32_t value) {
    const std::size_t at = code_.size();
    code_.resize(at + 4);
    write_u32(code_.data() + at, value);
}

// Called once per opcode, after its bytes; the opcode starts where the
// previous one ended, and its operand bytes keep the -1 filled in ahead.
void Generator::finish(std::int32_t line) {
    const std::size_t size = code_.size();
    if (lines_.size() < size) lines_.resize(std::max(size, std::min(lines_.capacity(), 2 * size)), -1);
    lines_[static_cast<std::size_t>(emitted_)] = line;
    emitted_ = static_cast<std::int32_t>(size);
}

const std::vector<std::int32_t>& Generator::lines() const {
    lines_.resize(code_.size(), -1);
    return lines_;
}}  // namespace kvr::script
