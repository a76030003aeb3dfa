// Any bytes as a script source, through the scanner, the grammar and the
// generation pass: no crash, and every input ends either in messages or in
// well-formed byte code (every opcode valid, operands inside the code, jumps
// and function entries on instruction starts, one line entry per byte).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "script/compiler/generator.h"
#include "script/compiler/parser.h"
#include "script/compiler/scanner.h"
#include "script/opcodes.h"
#include "script/operands.h"

namespace {

using kvr::script::CodeBytes;
using kvr::script::Opcode;
using kvr::script::Operands;

// Instruction starts, or an empty list when the code is malformed.
std::vector<bool> instruction_starts(const CodeBytes& code) {
    std::vector<bool> starts(code.size() + 1, false);
    std::size_t at = 0;
    while (at < code.size()) {
        starts[at] = true;
        if (!kvr::script::is_valid_opcode(code[at])) return {};
        const Operands layout = kvr::script::opcode_info[code[at]].operands;
        std::size_t next = at + 1 + kvr::script::fixed_operand_size(layout);
        if (next > code.size()) return {};
        if (layout == Operands::name || layout == Operands::string || layout == Operands::offset_name) {
            std::size_t end = next;
            while (end < code.size() && code[end] != 0) ++end;
            if (end == code.size()) return {};
            next += kvr::script::text_operand_size(end - next);
            if (layout != Operands::string && end == at + 1 + kvr::script::fixed_operand_size(layout))
                return {};
        }
        if (next > code.size()) return {};
        at = next;
    }
    return starts;
}

bool well_formed(const kvr::script::Generator& generator) {
    const CodeBytes& code = generator.code();
    if (code.empty() || generator.lines().size() != code.size()) return false;
    const std::vector<bool> starts = instruction_starts(code);
    if (starts.empty()) return false;
    for (std::size_t at = 0; at < code.size(); ++at) {
        if (!starts[at]) continue;
        const auto op = static_cast<Opcode>(code[at]);
        const bool jump = op == Opcode::jump || op == Opcode::jump_if_true || op == Opcode::jump_if_false;
        if (!jump && op != Opcode::declare_function) continue;
        const std::uint32_t target = kvr::script::read_u32(code.data() + at + 1);
        if (target >= code.size() || !starts[target]) return false;
        if (op == Opcode::declare_function && code[target] != static_cast<std::uint8_t>(Opcode::set_locals)) {
            return false;
        }
    }
    return true;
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
