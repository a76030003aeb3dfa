// The generation pass: declaration block, then every instruction.
#include "script/language/compiler/compiler_error.h"
#include "script/language/compiler/generator.h"
#include "script/language/compiler/parser.h"
#include "script/language/compiler/scanner.h"

namespace kvr::script {

namespace {

// Hands out the records in the order they were made; the global scope and
// the class scopes declare them in that same order.
template <class Record>
const Record& take(const std::vector<Record>& records, std::size_t& cursor) {
    // Only a parse that recorded errors leaves a declaration without its
    // record, and such a parse is never generated; stay safe anyway.
    if (cursor >= records.size()) throw GeneratorError("Declarations do not match the parsed program");
    return records[cursor++];
}

}  // namespace

bool Parser::generate(Generator& generator) {
    std::int32_t index = -1;
    labels_.clear();
    code_positions_.clear();
    try {
        // Instructions average under three bytes of code each.
        generator.reserve(3 * static_cast<std::size_t>(instruction_count()) + 64);
        generate_declarations(generator);
        generator.emit(Opcode::end, 0);
        for (index = 0; index < instruction_count(); ++index) generate_instruction(generator, index);
        patch_labels(generator);
        return true;
    } catch (const GeneratorError& error) {
        patch_labels(generator);
        add_generation_error(scanner_.source_name() + ": " + error.what());
    } catch (const ParserError& error) {
        patch_labels(generator);
        std::string text = scanner_.source_name();
        const std::int32_t line = index >= 0 ? instruction_line(index) : -1;
        if (line >= 0) text += "(" + std::to_string(line) + ")";
        add_generation_error(text + ": " + error.what());
    }
    return false;
}

void Parser::generate_declarations(Generator& generator) {
    std::size_t import_cursor = 0;
    std::size_t import_line_cursor = 0;
    std::size_t function_cursor = 0;
    std::size_t class_cursor = 0;
    // The entry instruction patches the operand when it is generated.
    auto declare_function = [&](const std::string& name) {
        const FunctionRecord& function = take(functions_, function_cursor);
        labels_.push_back({generator.code_size(), function.entry_instruction});
        generator.emit_declare_function(-1, name, 0);
    };
    const Scope& global = global_scope();
    for (std::int32_t entry = 0; entry < global.entry_count(); ++entry) {
        const std::string& name = global.entry_name(entry);
        switch (global.entry_kind(entry)) {
            case entry_import: {
                const std::int32_t line = take(import_lines_, import_line_cursor);
                generator.emit_name(Opcode::import, take(import_names_, import_cursor), line);
                break;
            }
            case entry_object:
                generator.emit_name(Opcode::declare_variable, name, 0);
                break;
            case entry_function:
                declare_function(name);
                break;
            case entry_class: {
                const ClassRecord& record = take(classes_, class_cursor);
                generator.emit_name(Opcode::begin_class, names_.text(record.name), 0);
                const Scope& members = *record.scope;
                for (std::int32_t member = 0; member < members.entry_count(); ++member) {
                    if (members.entry_kind(member) == entry_function) {
                        declare_function(members.entry_name(member));
                    } else {
                        generator.emit_name(Opcode::declare_variable, members.entry_name(member), 0);
                    }
                }
                generator.emit(Opcode::end_class, 0);
                break;
            }
            default:
                break;
        }
    }
}

void Parser::add_generation_error(const std::string& text) {
    if (!error_text_.empty()) error_text_ += '\n';
    error_text_ += text;
    ++error_count_;
}

}  // namespace kvr::script
