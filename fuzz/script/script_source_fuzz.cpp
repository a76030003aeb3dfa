// Any bytes as a script source file read through the run-time environment's
// archive scanner, which splits the file's blocks into lines: every chunk is
// one line ending in its only line feed, the chunks joined are the file
// after a UTF-8 byte-order mark with each line end (LF, CR LF or a lone CR)
// as one line feed and a line feed after a last line that has none, the end
// stays the end, and the scanner's characters are the chunks' with a zero
// byte read as Scanner::nul_byte. A file in UTF-16 or UTF-32 (by its mark or
// by a zero byte in its first character) is refused once, naming its
// encoding, and then reads as ended.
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
    std::size_t at = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < file.size()) {
        const std::size_t end = file.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            out.append(file, at, std::string::npos);
            out.push_back('\n');
            break;
        }
        out.append(file, at, end - at);
        out.push_back('\n');
        at = end + 1;
        if (file[end] == '\r' && at < file.size() && file[at] == '\n') ++at;
    }
    return out;
}

// Whether the scanner refuses the file as wide text.
bool wide(const std::string& file) {
    const auto byte = [&file](std::size_t at) {
        return at < file.size() ? static_cast<unsigned char>(file[at]) : -1;
    };
    if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)) return true;
    if (byte(0) == 0 && byte(1) == 0 &&
        ((byte(2) == 0xFE && byte(3) == 0xFF) || (byte(2) == 0 && byte(3) > 0)))
        return true;
    return (byte(0) > 0 && byte(1) == 0) || (byte(0) == 0 && byte(1) > 0);
}

// The refusal: once, as the first read, naming the encoding.
template <class Read>
void expect_refusal(Read read) {
    try {
        read();
    } catch (const kvr::script::ScannerError& error) {
        if (std::string(error.what()).find(" is UTF-") == std::string::npos) std::abort();
        return;
    }
    std::abort();
}

// Reads the whole archive a chunk at a time, checking each chunk.
std::string chunks_of(Archive& archive, std::size_t limit, bool refused) {
    kvr::script::ScriptRTE::ArchiveScanner scanner(archive);
    std::string all, chunk;
    if (refused) expect_refusal([&] { scanner.read_chunk(chunk); });
    for (std::size_t chunks = 0;; ++chunks) {
        if (chunks > limit) std::abort();  // an endless source
        if (!scanner.read_chunk(chunk)) break;
        if (chunk.empty() || chunk.back() != '\n' || chunk.find('\n') != chunk.size() - 1) std::abort();
        if (chunk.find('\r') != std::string::npos) std::abort();
        all += chunk;
    }
    if (!chunk.empty() || scanner.read_chunk(chunk)) std::abort();
    return all;
}

std::string characters_of(Archive& archive, std::size_t limit, bool refused) {
    kvr::script::ScriptRTE::ArchiveScanner scanner(archive);
    std::string all;
    if (refused) expect_refusal([&] { scanner.get_char(); });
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
    const bool refused = wide(file);
    const std::string lines = refused ? std::string() : expected_lines(file);
    const std::size_t limit = 2 * size + 2;
    {
        Archive archive = archive_over(file, static_cast<std::int64_t>(size));
        if (chunks_of(archive, limit, refused) != lines) std::abort();
    }
    {
        Archive archive = archive_over(file, static_cast<std::int64_t>(size));
        if (characters_of(archive, limit, refused) != lines) std::abort();
    }
    // A store that holds only part of what the archive claims: the first
    // half of the bytes, behind an archive of the full size.
    const std::string part = file.substr(0, size / 2);
    const bool part_refused = wide(part);
    Archive cut = archive_over(part, static_cast<std::int64_t>(size));
    if (chunks_of(cut, limit, part_refused) != (part_refused ? std::string() : expected_lines(part)))
        std::abort();
    return 0;
}

}  // namespace fuzz::script_source
