#include "script/language/compiled_file.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "script/language/opcodes.h"
#include "script/language/operands.h"
#include "utility/files/Archive.h"

namespace kvr::script {

namespace {

constexpr std::uint8_t magic[4] = {'T', 'X', 'E', 0};

void put_u32(std::uint8_t* p, std::uint32_t value) { write_u32(p, value); }

}  // namespace

std::vector<std::pair<std::uint32_t, std::int32_t>> LineMap::entries() const {
    std::vector<std::pair<std::uint32_t, std::int32_t>> out;
    for (std::uint32_t i = 0; i < table_.size(); ++i) {
        if (table_[i] >= 1) out.emplace_back(i, table_[i]);
    }
    return out;
}

namespace {

std::string at(std::uint32_t offset) { return " at " + std::to_string(offset); }

}  // namespace

void write_compiled_file(Archive& archive, const std::uint8_t* code, std::uint32_t code_size,
                         const std::int32_t* lines, const std::string& source_name, const FileStamp& source) {
    const std::uint64_t section = lines != nullptr ? line_section_offset(code_size) : 0;
    if (section > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Compiled script too large");
    std::uint8_t header[compiled_file_header_size] = {};
    std::memcpy(header, magic, 4);
    put_u32(header + 4, code_size);
    put_u32(header + 8, static_cast<std::uint32_t>(section));
    put_u32(header + 12, 1);
    archive.checked_write(header, sizeof header);
    archive.checked_write(code, code_size);
    std::uint8_t record[file_stamp_bytes];
    write_file_stamp(record, source);
    if (lines == nullptr) {
        archive.checked_write(record, sizeof record);
        return;
    }
    const std::uint8_t padding[4] = {};
    archive.checked_write(padding, static_cast<std::uint32_t>(section - compiled_file_header_size - code_size));
    archive.checked_write(padding, 4);
    archive.write_string(source_name);
    std::vector<std::uint8_t> values(std::size_t{code_size} * 4);
    for (std::uint32_t i = 0; i < code_size; ++i) put_u32(values.data() + std::size_t{i} * 4, static_cast<std::uint32_t>(lines[i]));
    archive.checked_write(values.data(), static_cast<std::uint32_t>(values.size()));
    archive.checked_write(record, sizeof record);
}

std::optional<FileStamp> compiled_file_source(Archive& archive) {
    std::optional<FileStamp> source;
    try {
        const auto size = static_cast<std::uint64_t>(archive.size());
        std::uint8_t header[compiled_file_header_size] = {};
        archive.set_position(0, 0);
        if (size >= compiled_file_header_size + file_stamp_bytes &&
            archive.checked_read(header, sizeof header) == sizeof header &&
            std::memcmp(header, magic, 4) == 0 && read_u32(header + 12) == 1) {
            std::uint8_t record[file_stamp_bytes];
            archive.set_position(static_cast<std::int64_t>(size - file_stamp_bytes), 0);
            if (archive.checked_read(record, sizeof record) == sizeof record)
                source = read_file_stamp(record);
        }
    } catch (const std::range_error&) {
        source.reset();
    }
    archive.set_position(0, 0);
    return source;
}

CompiledFileStatus read_compiled_file(Archive& archive, bool read_lines, CompiledFile& file, std::string& reason) {
    file = CompiledFile();
    try {
        auto file_size = static_cast<std::uint64_t>(archive.size());
        std::uint8_t header[compiled_file_header_size] = {};
        if (file_size < 4) return CompiledFileStatus::wrong_magic;
        archive.set_position(0, 0);
        if (file_size < compiled_file_header_size) {
            archive.checked_read(header, 4);
            if (std::memcmp(header, magic, 4) != 0) return CompiledFileStatus::wrong_magic;
            reason = "the file ends inside its header";
            return CompiledFileStatus::damaged;
        }
        if (archive.checked_read(header, sizeof header) != sizeof header) {
            reason = "the file cannot be read";
            return CompiledFileStatus::damaged;
        }
        if (std::memcmp(header, magic, 4) != 0) return CompiledFileStatus::wrong_magic;
        const std::uint32_t code_size = read_u32(header + 4);
        const std::uint32_t section = read_u32(header + 8);
        const std::uint32_t ends_with_stamp = read_u32(header + 12);
        if (ends_with_stamp > 1 ||
            (ends_with_stamp == 1 && file_size < compiled_file_header_size + file_stamp_bytes)) {
            reason = "its header's last word is neither 0 nor 1";
            return CompiledFileStatus::damaged;
        }
        if (ends_with_stamp == 1) {
            // The rest is read as the file less its record.
            file_size -= file_stamp_bytes;
            std::uint8_t record[file_stamp_bytes];
            archive.set_position(static_cast<std::int64_t>(file_size), 0);
            if (archive.checked_read(record, sizeof record) != sizeof record) {
                reason = "the file cannot be read";
                return CompiledFileStatus::damaged;
            }
            file.has_source_stamp = true;
            file.source = read_file_stamp(record);
            archive.set_position(compiled_file_header_size, 0);
        }
        if (code_size == 0 || code_size > file_size - compiled_file_header_size) {
            reason = "its code size does not fit the file";
            return CompiledFileStatus::damaged;
        }
        if (section != 0 && (section != line_section_offset(code_size) ||
                             std::uint64_t{section} + 5 + std::uint64_t{code_size} * 4 > file_size)) {
            reason = "its line section does not fit the file";
            return CompiledFileStatus::damaged;
        }
        auto code = std::make_unique<std::uint8_t[]>(code_size);
        if (archive.checked_read(code.get(), code_size) != code_size) {
            reason = "the file cannot be read";
            return CompiledFileStatus::damaged;
        }
        const std::string problem = verify_code(code.get(), code_size);
        if (!problem.empty()) {
            reason = problem;
            return CompiledFileStatus::damaged;
        }
        if (section != 0 && read_lines) {
            archive.set_position(section, 0);
            std::uint8_t word[4] = {};
            archive.checked_read(word, 4);
            if (read_u32(word) == 0) {
                std::string name;
                archive.read_string(name);
                const auto at = static_cast<std::uint64_t>(archive.position());
                const std::uint64_t remaining = at > file_size ? 0 : file_size - at;
                if (remaining < std::uint64_t{code_size} * 4) {
                    reason = "its line section does not fit the file";
                    return CompiledFileStatus::damaged;
                }
                std::vector<std::uint8_t> values(std::size_t{code_size} * 4);
                archive.checked_read(values.data(), static_cast<std::uint32_t>(values.size()));
                std::vector<std::int32_t> table(code_size);
                for (std::uint32_t i = 0; i < code_size; ++i)
                    table[i] = static_cast<std::int32_t>(read_u32(values.data() + std::size_t{i} * 4));
                file.lines = std::make_unique<LineMap>(std::move(table));
            }
        }
        file.code = std::move(code);
        file.code_size = code_size;
        return CompiledFileStatus::loaded;
    } catch (const std::range_error&) {
        file = CompiledFile();
        reason = "the file ends too early";
        return CompiledFileStatus::damaged;
    }
}

// The check of outside code.

namespace {

constexpr std::uint32_t unvisited = std::numeric_limits<std::uint32_t>::max();

// The bytes of the text operand at `at`, or 0 when it does not end inside
// the code (or, for a name, within 254 characters).
std::uint32_t text_operand_bytes(const std::uint8_t* code, std::uint32_t size, std::uint32_t at,
                                 std::size_t max_length) {
    const std::uint32_t room = size - at;
    const auto* zero = static_cast<const std::uint8_t*>(
        std::memchr(code + at, 0, std::min<std::size_t>(room, max_length + 1)));
    if (zero == nullptr) return 0;
    const std::uint32_t bytes = text_operand_size(static_cast<std::size_t>(zero - (code + at)));
    return bytes <= room ? bytes : 0;
}

}  // namespace

std::string verify_code(const std::uint8_t* code, std::uint32_t size) {
    if (size == 0) return "the code is empty";
    // Instruction starts hold their opcode's successor count for the walk
    // below: the length of each instruction.
    std::vector<std::uint32_t> length(size, 0);
    std::vector<std::uint32_t> entries{0};
    std::uint32_t last = 0;
    for (std::uint32_t offset = 0; offset < size;) {
        const std::uint8_t byte = code[offset];
        if (!is_valid_opcode(byte)) return "invalid opcode" + at(offset);
        const Operands operands = opcode_info[byte].operands;
        const std::uint32_t first = offset + 1;
        std::uint32_t bytes = 0;
        bool fits = true;
        switch (operands) {
            case Operands::name:
            case Operands::offset_name: {
                const std::uint32_t name_at = first + (operands == Operands::offset_name ? 4 : 0);
                if (name_at >= size) {
                    fits = false;
                    break;
                }
                if (code[name_at] == 0) return "name not in text form" + at(offset);
                const std::uint32_t name = text_operand_bytes(code, size, name_at, max_interned_name_length);
                if (name == 0) return "name longer than 254 characters or cut off" + at(offset);
                bytes = name_at - first + name;
                break;
            }
            case Operands::string:
                if (first >= size) {
                    fits = false;
                    break;
                }
                bytes = text_operand_bytes(code, size, first, std::numeric_limits<std::size_t>::max() - 1);
                fits = bytes != 0;
                break;
            default:
                bytes = fixed_operand_size(operands);
                fits = bytes <= size - first;
                break;
        }
        if (!fits) return "operand cut off" + at(offset);
        length[offset] = 1 + bytes;
        last = offset;
        offset = first + bytes;
    }
    const auto last_op = static_cast<Opcode>(code[last]);
    if (last_op != Opcode::end && last_op != Opcode::jump) return "the code does not end with end or jump";

    auto is_start = [&](std::uint32_t target) { return target < size && length[target] != 0; };
    for (std::uint32_t offset = 0; offset < size; offset += length[offset]) {
        const auto op = static_cast<Opcode>(code[offset]);
        if (op == Opcode::jump || op == Opcode::jump_if_true || op == Opcode::jump_if_false) {
            if (!is_start(read_u32(code + offset + 1))) return "jump target outside the instructions" + at(offset);
        } else if (op == Opcode::declare_function) {
            const std::uint32_t body = read_u32(code + offset + 1);
            if (!is_start(body) || static_cast<Opcode>(code[body]) != Opcode::set_locals)
                return "function entry is no set_locals instruction" + at(offset);
            entries.push_back(body);
        }
    }

    // The least value-stack depth at each instruction over every path from
    // an entry; depths only fall, so the walk ends.
    std::vector<std::uint32_t> depth(size, unvisited);
    std::vector<std::uint32_t> work;
    auto reach = [&](std::uint32_t target, std::uint32_t d) {
        if (d < depth[target]) {
            depth[target] = d;
            work.push_back(target);
        }
    };
    for (const std::uint32_t entry : entries) reach(entry, 0);
    while (!work.empty()) {
        const std::uint32_t offset = work.back();
        work.pop_back();
        const std::uint32_t d = depth[offset];
        const OpcodeInfo& info = opcode_info[code[offset]];
        if (d < info.pops) return "value stack underflow" + at(offset);
        const std::uint32_t after = d - info.pops + info.pushes;
        const auto op = static_cast<Opcode>(code[offset]);
        if (op == Opcode::end) continue;
        if (op == Opcode::jump || op == Opcode::jump_if_true || op == Opcode::jump_if_false)
            reach(read_u32(code + offset + 1), after);
        if (op != Opcode::jump) reach(offset + length[offset], after);
    }
    return {};
}

}  // namespace kvr::script
