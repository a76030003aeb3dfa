// Compiling a source text in tests: the parse, the generation pass, the
// instruction listing and the byte code in assembler form.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "script/language/assembler.h"
#include "script/language/compiler/generator.h"
#include "script/language/compiler/grammar.h"
#include "script/language/compiler/intermediate.h"
#include "script/language/compiler/parser.h"
#include "script/language/compiler/scanner.h"

namespace kvr::script::test {

struct Compilation {
    explicit Compilation(const std::string& source)
        : stream(source), scanner("t.tsf", stream), parser(scanner) {
        parsed = parser.parse();
        if (parsed) generated = parser.generate(generator);
    }

    // One line per instruction: its listing text, without index or offset.
    std::string listing() const {
        std::ostringstream out;
        for (std::int32_t i = 0; i < parser.instruction_count(); ++i) parser.print_instruction(i, out);
        return out.str();
    }
    std::string errors() const { return parser.error_text(); }
    std::string code() const { return disassemble(generator.code()); }

    std::istringstream stream;
    StreamScanner scanner;
    Parser parser;
    Generator generator;
    bool parsed = false;
    bool generated = false;
};

// The grammar's own result (0 accepted, 1 recovery gave up, 2 overflow).
inline std::int32_t parse_result(const std::string& source) {
    std::istringstream stream(source);
    StreamScanner scanner("t.tsf", stream);
    Parser parser(scanner);
    return parse_script(parser);
}

}  // namespace kvr::script::test
