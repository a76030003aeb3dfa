// Any bytes as a script source, scanned through the parser's token source:
// every token is of a known kind, every scan failure becomes a recorded
// message that names the source and line, scanning after an error goes on,
// and it always reaches the end. Each failure is a thrown ScannerError, and
// throwing is most of a run's time (a system call under the address
// sanitizer), so one pass, and an input stops at its 16th failure: later
// ones take the same path again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "script/language/compiler/parser.h"
#include "script/language/compiler/scanner.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kvr::script;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    StreamScanner scanner("fuzz", stream);
    Parser parser(scanner);
    // Each scan consumes at least one character, errors included, and a
    // failed scan leaves the token read before it to come next.
    const std::size_t limit = 4 * size + 8;
    ValueRecord value;
    LocationRecord location;
    constexpr std::int32_t max_failures = 16;
    std::int32_t failures = 0;
    for (std::size_t tokens = 0;; ++tokens) {
        if (tokens > limit) std::abort();
        const std::int32_t kind = parser.next_token(value, location);
        if (value.text == nullptr || !known_kind(kind)) std::abort();
        if (kind == tok::scan_failure && ++failures == max_failures) return 0;
        if (kind == tok::end) break;
    }
    if (failures < parser.error_count() || !messages_name_the_source(parser.error_text())) std::abort();
    return 0;
}
