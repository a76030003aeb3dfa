// Any bytes as a script source, read as the engine reads a script file
// (the run-time environment's archive scanner: a UTF-8 byte-order mark
// skipped, LF, CR LF and CR as line ends, wide text refused), through the
// scanner, the grammar and the generation pass: no crash, and every input
// ends either in messages or in byte code that passes the check of compiled
// files (compiled_file.h).
// The source ends at its 16th scan failure: each is a throw (a system call
// under the address sanitizer), the parser scans on after each, and inputs
// of garbage spent most of a run there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "script/language/compiled_file.h"
#include "script/language/compiler/generator.h"
#include "script/language/compiler/parser.h"
#include "script/language/compiler/scanner.h"
#include "script/language/script_rte.h"
#include "utility/files/Archive.h"

namespace {

// The characters of a script file, handed over one at a time, ending once
// messages have named the source 32 times (a scan failure names it twice:
// the scanner's error, then the parser's message).
class CappedScanner : public kvr::script::Scanner {
public:
    explicit CappedScanner(Archive& archive) : file_(archive) {}

    std::string source_name() const override {
        ++named_;
        return file_.source_name();
    }

    std::int32_t read_char() override { return named_ >= 32 ? 0 : file_.get_char(); }

    bool read_chunk(std::string& chunk) override {
        const std::int32_t c = read_char();
        if (c == 0) return false;
        chunk.assign(1, c == nul_byte ? '\0' : static_cast<char>(c));
        return true;
    }

private:
    kvr::script::ScriptRTE::ArchiveScanner file_;
    mutable std::int32_t named_ = 0;
};

// The generator's code passes the check that loaded compiled files pass,
// with one line entry per byte.
bool well_formed(const kvr::script::Generator& generator) {
    const kvr::script::CodeBytes& code = generator.code();
    return generator.lines().size() == code.size() &&
           kvr::script::verify_code(code.data(), static_cast<std::uint32_t>(code.size())).empty();
}

}  // namespace

namespace fuzz::compiler {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    using namespace kvr::script;
    Archive archive("fuzz", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size),
                    false);
    CappedScanner scanner(archive);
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

}  // namespace fuzz::compiler
