// Any bytes as a script source, through the scanner, the grammar and the
// generation pass: no crash, and every input ends either in messages or in
// byte code that passes the check of compiled files (compiled_file.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include "script/language/compiled_file.h"
#include "script/language/compiler/generator.h"
#include "script/language/compiler/parser.h"
#include "script/language/compiler/scanner.h"

namespace {

// The generator's code passes the check that loaded compiled files pass,
// with one line entry per byte.
bool well_formed(const kvr::script::Generator& generator) {
    const kvr::script::CodeBytes& code = generator.code();
    return generator.lines().size() == code.size() &&
           kvr::script::verify_code(code.data(), static_cast<std::uint32_t>(code.size())).empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kvr::script;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    StreamScanner scanner("fuzz", stream);
    Parser parser(scanner);
    if (!parser.parse()) {
        if (parser.error_text().empty()) std::abort();
        return 0;
    }
    if (parser.error_count() != 0) std::abort();
    Generator generator;
    if (parser.generate(generator)) {
        if (parser.error_count() != 0 || !well_formed(generator)) std::abort();
    } else if (parser.error_text().empty()) {
        std::abort();
    }
    return 0;
}
