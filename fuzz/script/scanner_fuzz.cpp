// Any bytes as a script source: the scanner yields tokens or ScannerError,
// scanning after an error goes on and always reaches the end, the same
// tokens and errors come whether the source arrives a line or a character
// at a time, and the parser's token source turns every failure into a
// recorded message that names the source and line (as it does a number
// past the float range, which scans well). Each failure is a thrown
// ScannerError, and throwing is most of a run's time (a system call under
// the address sanitizer), so an input stops at its 16th failure: later ones
// take the same path again.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "script/language/compiler/parser.h"
#include "script/language/compiler/scanner.h"

namespace {

// The source in runs of `run` bytes at most, each ending at a line feed.
class RunScanner final : public kvr::script::Scanner {
public:
    RunScanner(const std::string& source, std::size_t run) : source_(source), run_(run) {}
    std::string source_name() const override { return "fuzz"; }
    bool read_chunk(std::string& chunk) override {
        chunk.clear();
        while (at_ < source_.size() && chunk.size() < run_) {
            chunk.push_back(source_[at_++]);
            if (chunk.back() == '\n') break;
        }
        return !chunk.empty();
    }

private:
    const std::string& source_;
    std::size_t run_;
    std::size_t at_ = 0;
};

constexpr std::int32_t max_failures = 16;

// A token kind the scanner can yield; the parser's token source also yields
// scan_failure for a failed scan.
bool known_kind(std::int32_t kind) {
    if (kind == 0) return true;
    if (kind > 0 && kind < 128)
        return std::string_view("%()*+,-./:;{}").find(static_cast<char>(kind)) != std::string_view::npos;
    return kind >= kvr::script::tok::identifier && kind <= kvr::script::tok::scan_failure;
}

// Each recorded message starts with the source name and a line.
bool messages_name_the_source(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 5, "fuzz(") != 0) return false;
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return true;
}

// Every token with its position, and every error, up to the end; aborts on
// a kind that is no token, a message without the source name, or a scan
// that never ends.
std::string scanned(kvr::script::Scanner& scanner, std::size_t limit) {
    using namespace kvr::script;
    std::string out;
    std::int32_t failures = 0;
    for (std::size_t scans = 0; scans <= limit; ++scans) {
        try {
            const Token token = scanner.scan_token();
            if (!known_kind(token.kind) || token.kind == tok::scan_failure) std::abort();
            out += std::to_string(token.kind) + ":" + std::to_string(token.line) + ":" +
                   std::to_string(token.column) + ":" + token.text + "\n";
            if (token.kind == tok::end) return out;
        } catch (const ScannerError& error) {
            if (std::string(error.what()).rfind("fuzz(", 0) != 0) std::abort();
            out += error.what();
            out += '\n';
            if (++failures == max_failures) return out;
        }
    }
    std::abort();
}

}  // namespace

namespace fuzz::scanner {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    using namespace kvr::script;
    const std::string source(reinterpret_cast<const char*>(data), size);
    // Each scan consumes at least one character, errors included.
    const std::size_t limit = 2 * size + 4;

    {
        RunScanner lines(source, source.size() + 1);
        RunScanner characters(source, 1);
        if (scanned(lines, limit) != scanned(characters, limit)) std::abort();
    }
    {
        std::istringstream stream(source);
        StreamScanner scanner("fuzz", stream);
        Parser parser(scanner);
        ValueRecord value;
        LocationRecord location;
        std::int32_t failures = 0;
        // A number past the float range scans well; the parser says so
        // (and reads it as infinity), which is no scan failure.
        std::int32_t out_of_range = 0;
        for (std::size_t tokens = 0;; ++tokens) {
            if (tokens > 2 * limit) std::abort();
            const std::int32_t kind = parser.next_token(value, location);
            if (value.name < 0 || value.name >= parser.names().size() || !known_kind(kind)) std::abort();
            if (kind == tok::scan_failure && ++failures == max_failures) return 0;
            if (kind == tok::number_literal && !std::isfinite(std::bit_cast<float>(value.a))) ++out_of_range;
            if (kind == tok::end) break;
        }
        if (failures + out_of_range < parser.error_count() || !messages_name_the_source(parser.error_text()))
            std::abort();
    }
    return 0;
}

}  // namespace fuzz::scanner
