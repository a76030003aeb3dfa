// Any bytes as a script source file read through the run-time environment's
// archive scanner, which splits the file's blocks into lines: every chunk is
// one line ending in its only line feed, the chunks joined are the file with
// each carriage return before a line feed dropped and a line feed after a
// last line that has none, the end stays the end, and the scanner's
// characters are the chunks' with a zero byte read as Scanner::nul_byte.
// The same file is also read from a store that delivers fewer bytes than the
// archive's size (a file cut short while it is read): the lines then end
// with what the store delivered. Sources longer than a block (4096 bytes)
// cross block boundaries: run with -max_len=12000.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/language/compiler/scanner.h"
#include "script/language/script_rte.h"
#include "utility/files/Archive.h"

namespace {

// What the scanner's chunks must add up to.
std::string expected_lines(const std::string& file) {
    std::string out;
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t feed = file.find('\n', at);
        const bool last = feed == std::string::npos;
        if (last) feed = file.size();
        std::size_t end = feed;
        if (!last && end > at && file[end - 1] == '\r') --end;
        out.append(file, at, end - at);
        out.push_back('\n');
        at = feed + 1;
    }
    return out;
}

// Reads the whole archive a chunk at a time, checking each chunk.
std::string chunks_of(Archive& archive, std::size_t limit) {
    kvr::script::ScriptRTE::ArchiveScanner scanner(archive);
    std::string all, chunk;
    for (std::size_t chunks = 0;; ++chunks) {
        if (chunks > limit) std::abort();  // an endless source
        if (!scanner.read_chunk(chunk)) break;
        if (chunk.empty() || chunk.back() != '\n' || chunk.find('\n') != chunk.size() - 1) std::abort();
        all += chunk;
    }
    if (!chunk.empty() || scanner.read_chunk(chunk)) std::abort();
    return all;
}

std::string characters_of(Archive& archive, std::size_t limit) {
    kvr::script::ScriptRTE::ArchiveScanner scanner(archive);
    std::string all;
    for (std::size_t count = 0;; ++count) {
        if (count > limit) std::abort();
        const std::int32_t c = scanner.get_char();
        if (c == 0) break;
        if (c == kvr::script::Scanner::nul_byte) {
            all.push_back('\0');
        } else {
            if (c < 0 || c > 255) std::abort();
            all.push_back(static_cast<char>(c));
        }
    }
    if (scanner.get_char() != 0) std::abort();
    return all;
}

Archive archive_over(const std::string& bytes, std::int64_t size) {
    return Archive("fuzz.tsf", new kvr::ConstMemoryDataStore(bytes.data(), bytes.size()), 0, size, false);
}

}  // namespace

namespace fuzz::script_source {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    const std::string lines = expected_lines(file);
    const std::size_t limit = 2 * size + 2;
    {
        Archive archive = archive_over(file, static_cast<std::int64_t>(size));
        if (chunks_of(archive, limit) != lines) std::abort();
    }
    {
        Archive archive = archive_over(file, static_cast<std::int64_t>(size));
        if (characters_of(archive, limit) != lines) std::abort();
    }
    // A store that holds only part of what the archive claims: the first
    // half of the bytes, behind an archive of the full size.
    const std::string part = file.substr(0, size / 2);
    Archive cut = archive_over(part, static_cast<std::int64_t>(size));
    if (chunks_of(cut, limit) != expected_lines(part)) std::abort();
    return 0;
}

}  // namespace fuzz::script_source
