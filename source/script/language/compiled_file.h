// Compiled script files (".txe") and the check that code from outside must
// pass before the machine runs it.
//
// File layout, numbers little-endian:
//
//   0       "TXE\0"
//   4       code size C (u32)
//   8       offset L of the line section, 0 when the file has none (u32)
//   12      1 when the file ends with its source's record, 0 (files of
//           earlier engines) when it has none (u32)
//   16      the C code bytes
//   16 + C  zero bytes up to L, the smallest multiple of 4 >= 16 + C
//   L       section word 0, the source name and a zero byte, then C line
//           values (i32), one per code byte
//   end-16  the source's size and time when it was compiled (file_stamp.h)
//
// The code is saved before it first runs, so its names are in text form;
// a file is never trusted for that or anything else: read_compiled_file
// checks the sizes against the file and the code with verify_code.
//
// Free functions over archives; one thread per archive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utility/files/file_stamp.h"

class Archive;

namespace kvr::script {

inline constexpr std::uint32_t compiled_file_header_size = 16;

// Where the line section starts for code of `code_size` bytes.
constexpr std::uint64_t line_section_offset(std::uint32_t code_size) {
    return (compiled_file_header_size + static_cast<std::uint64_t>(code_size) + 3) & ~std::uint64_t{3};
}

// Code offset -> source line, for the offsets whose line is 1 or more: the
// line table as it stands, one value per code byte (a map of each offset
// cost more to build and to free than the compilation it came from).
class LineMap {
public:
    LineMap() = default;
    explicit LineMap(std::vector<std::int32_t> table) : table_(std::move(table)) {}

    // The line of the offset, or `fallback` when it has none.
    std::int32_t line_at(std::uint32_t offset, std::int32_t fallback) const {
        return offset < table_.size() && table_[offset] >= 1 ? table_[offset] : fallback;
    }
    // The offsets that have a line, in order, with their lines.
    std::vector<std::pair<std::uint32_t, std::int32_t>> entries() const;

private:
    std::vector<std::int32_t> table_;
};

// Writes the file: the header and the code, and with `lines` (one value per
// code byte) the line section naming `source_name`. Throws what the archive
// throws.
// The file ends with the record of source.
void write_compiled_file(Archive& archive, const std::uint8_t* code, std::uint32_t code_size,
                         const std::int32_t* lines, const std::string& source_name, const FileStamp& source);

struct CompiledFile {
    std::unique_ptr<std::uint8_t[]> code;
    std::uint32_t code_size = 0;
    std::unique_ptr<LineMap> lines;  // null without a line section, or when not read
    bool has_source_stamp = false;   // false for a file of an earlier engine
    FileStamp source;                // what it was compiled from
};

// The record of the source the file was compiled from, read from its
// header and end alone; none for a file without one (an earlier engine's)
// or one that is not a compiled file. The position goes back to 0.
std::optional<FileStamp> compiled_file_source(Archive& archive);

enum class CompiledFileStatus {
    loaded,
    wrong_magic,  // not a compiled file: the loader compiles the source
    damaged,      // sizes that do not fit the file, or code that fails verify_code
};

// Reads a compiled file from the archive's start. `reason` tells what is
// wrong with a damaged file. A section word other than 0 leaves the line
// section unread. Never throws for bad content; the store's own errors
// (DiskError) pass.
CompiledFileStatus read_compiled_file(Archive& archive, bool read_lines, CompiledFile& file, std::string& reason);

// Checks code that did not come from this process's compiler: every
// instruction has a valid opcode and its operands inside the code, names are
// in text form of 1 to 254 characters, texts end inside the code, the last
// instruction is end or jump, jump targets are instruction starts,
// declare_function targets are set_locals instructions, and on every path
// from offset 0 and from each declared function the value stack holds what
// each instruction takes. Answers the empty text when the code may run,
// else what is wrong and where.
std::string verify_code(const std::uint8_t* code, std::uint32_t size);

}  // namespace kvr::script
