// Any bytes as a compiled script file: through the reader and the code
// check, and code that passes runs on a machine under an instruction
// budget, its top-level code and then every function it declares. No input
// may crash; script errors are fine.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "script/language/compiled_file.h"
#include "script/language/machine_stacks.h"
#include "script/language/operands.h"
#include "script/language/script_vm.h"
#include "utility/files/Archive.h"

namespace {

using namespace kvr::script;

// The names of the top-level functions, read before the first run turns
// them into ids. The code passed the check, so the walk stays inside it.
std::vector<std::string> function_names(const std::uint8_t* code, std::uint32_t size) {
    std::vector<std::string> names;
    for (std::uint32_t at = 0; at < size;) {
        const auto op = static_cast<Opcode>(code[at]);
        if (op == Opcode::declare_function) names.emplace_back(operand_text(code + at + 5));
        at += 1 + operand_size(op, code + at + 1);
    }
    return names;
}

}  // namespace

namespace fuzz::compiled_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    Archive archive("fuzz.txe", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size), false);
    CompiledFile file;
    std::string reason;
    if (read_compiled_file(archive, true, file, reason) != CompiledFileStatus::loaded) return 0;
    const std::vector<std::string> names = function_names(file.code.get(), file.code_size);
    ScriptVM machine(nullptr);
    try {
        position_stack.clear();
        instruction_budget = 20000;
        machine.start(file.code.get(), file.code_size);
        for (const std::string& name : names) {
            position_stack.clear();
            instruction_budget = 20000;
            try {
                machine.call_function(idstring(name), {});
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    position_stack.clear();
    return 0;
}

}  // namespace fuzz::compiled_file
