// Building, listing and generating the intermediate instructions.
#include "script/language/compiler/intermediate.h"

#include <bit>
#include <ostream>

#include "script/language/compiler/compiler_error.h"
#include "script/language/compiler/generator.h"
#include "script/language/compiler/parser.h"

namespace kvr::script {

namespace {

// Where a name resolves, seen from the scope of its use.
struct Resolution {
    enum Where { local, member, global, missing } where = missing;
    std::int32_t index = -1;
    std::int32_t entry_kind = 0;  // of a member or global entry
};

Resolution resolve(const Parser::Scope& scope, std::int32_t name, std::int32_t depth) {
    if (depth != -1) return {Resolution::local, scope.local_slot(name, depth), 0};
    if (const Parser::Scope* owner = scope.class_scope()) {
        const std::int32_t index = owner->index_of(name);
        if (index >= 0) return {Resolution::member, index, owner->entry_kind(index)};
    }
    const Parser::Scope* global = &scope;
    while (global->parent != nullptr) global = global->parent;
    const std::int32_t index = global->index_of(name);
    if (index >= 0) return {Resolution::global, index, global->entry_kind(index)};
    return {};
}

constexpr Opcode bin_op_codes[] = {
    Opcode::add,           Opcode::subtract, Opcode::multiply,   Opcode::divide,
    Opcode::modulo,        Opcode::less,     Opcode::less_equal, Opcode::equal,
    Opcode::greater_equal, Opcode::greater,  Opcode::not_equal,
};
constexpr const char* bin_op_names[] = {"add", "sub", "mul", "div", "mod", "lt",
                                        "le",  "eq",  "ge",  "gt",  "ne"};

constexpr Opcode command_codes[] = {
    Opcode::get_value, Opcode::pop,       Opcode::push_argument, Opcode::assign,    Opcode::end,
    Opcode::push_void, Opcode::push_this, Opcode::to_number,     Opcode::to_string, Opcode::to_boolean,
};
constexpr const char* command_names[] = {
    "deref",      "pop",        "param",      "assign",     "return",
    "push\tvoid", "push\tthis", "cnv_number", "cnv_string", "cnv_boolean",
};

constexpr std::int32_t bin_op_count = 11;
constexpr std::int32_t command_count = 10;

ImInstruction made(ImKind kind, std::int32_t code = 0, std::int32_t operand = 0) {
    ImInstruction instruction;
    instruction.kind = kind;
    instruction.code = static_cast<std::uint8_t>(code);
    instruction.operand = operand;
    return instruction;
}

}  // namespace

// ---- building, by the grammar's actions

std::int32_t Parser::emit_bin_op(std::int32_t, std::int32_t, std::int32_t operation) {
    if (operation < 0 || operation >= bin_op_count) return -1;
    append(made(ImKind::bin_op, operation));
    return operation <= op_modulo ? type_object : type_boolean;
}

std::int32_t Parser::emit_negate(std::int32_t type) {
    append(made(ImKind::negate));
    return type;
}

void Parser::emit_command(std::int32_t command) {
    // Out of range stays a command that lists and generates nothing.
    append(made(ImKind::command, command >= 0 && command < command_count ? command : 0xFF));
}

std::int32_t Parser::emit_push_void() {
    emit_command(command_push_void);
    return type_void;
}

std::int32_t Parser::emit_push_this() {
    emit_command(command_push_this);
    return type_object;
}

std::int32_t Parser::emit_number(float value) {
    append(made(ImKind::number, 0, std::bit_cast<std::int32_t>(value)));
    return type_number;
}

std::int32_t Parser::emit_string(std::int32_t text) {
    append(made(ImKind::string, 0, text));
    return type_string;
}

std::int32_t Parser::emit_boolean(bool value) {
    append(made(ImKind::boolean, value ? 1 : 0));
    return type_boolean;
}

void Parser::emit_member(std::int32_t name) { append(made(ImKind::member, 0, name)); }

void Parser::emit_reference(std::int32_t name) {
    ImInstruction use = made(ImKind::reference, 0, name);
    use.scope = current_scope_->index;
    use.depth = static_cast<std::int16_t>(current_scope_->local_depth(name));
    append(use);
}

std::int32_t Parser::emit_value(std::int32_t name) {
    ImInstruction use = made(ImKind::value, 0, name);
    use.scope = current_scope_->index;
    use.depth = static_cast<std::int16_t>(current_scope_->local_depth(name));
    append(use);
    return type_object;
}

void Parser::emit_resize_locals() {
    ImInstruction resize = made(ImKind::resize_local);
    resize.scope = current_scope_->index;
    append(resize);
}

void Parser::emit_call(std::int32_t argument_count) { append(made(ImKind::call, 0, argument_count)); }

// ---- listing

void Parser::print_instruction(std::int32_t index, std::ostream& out) const {
    const ImInstruction& instruction = instructions_.at(static_cast<std::size_t>(index));
    switch (instruction.kind) {
        case ImKind::bin_op:
            out << '\t' << bin_op_names[instruction.code];
            break;
        case ImKind::negate:
            out << "\tnegate";
            break;
        case ImKind::command:
            if (instruction.code < command_count) out << '\t' << command_names[instruction.code];
            break;
        case ImKind::number:
            out << "\tpush\t" << std::bit_cast<float>(instruction.operand);
            break;
        case ImKind::string:
            out << "\tpush\t\"" << names_.text(instruction.operand) << '"';
            break;
        case ImKind::boolean:
            out << "\tpush\t" << (instruction.code != 0 ? "true" : "false");
            break;
        case ImKind::reference:
        case ImKind::value: {
            const char* ref = instruction.kind == ImKind::reference ? "&" : "";
            const std::string& name = names_.text(instruction.operand);
            out << "\tpush\t" << ref << name;
            const Resolution found =
                resolve(scopes_[static_cast<std::size_t>(instruction.scope)], instruction.operand, instruction.depth);
            switch (found.where) {
                case Resolution::local:
                    out << "\t;" << ref << "local[" << found.index << "]";
                    break;
                case Resolution::member:
                    out << "\t;" << ref << "class[" << found.index << "]";
                    break;
                case Resolution::global:
                    out << "\t;" << ref << "global[" << found.index << "]";
                    break;
                case Resolution::missing:
                    out << "\t;error: " << name << " not found";
                    break;
            }
            break;
        }
        case ImKind::member:
            out << "\tmember\t\"" << names_.text(instruction.operand) << '"';
            break;
        case ImKind::call:
            out << "\tcall\t" << instruction.operand;
            break;
        case ImKind::jump: {
            static const char* const names[] = {"\tbra\t", "\tbrif\t", "\tbrifn\t"};
            out << (instruction.code <= ImInstruction::if_false ? names[instruction.code] : names[0])
                << instruction.operand;
            break;
        }
        case ImKind::resize_local:
            out << "\tresize_local\t" << scopes_[static_cast<std::size_t>(instruction.scope)].local_count();
            break;
        case ImKind::resize_parameters:
            out << "\tresize_parameters\t"
                << functions_[static_cast<std::size_t>(instruction.operand)].parameter_count;
            break;
    }
    out << '\n';
    out.flush();
}

// ---- generation

void Parser::generate_instruction(Generator& generator, std::int32_t index) {
    const ImInstruction& instruction = instructions_[static_cast<std::size_t>(index)];
    code_positions_.push_back(generator.code_size());
    const std::int32_t line = instruction.line;
    switch (instruction.kind) {
        case ImKind::bin_op:
            generator.emit(bin_op_codes[instruction.code], line);
            return;
        case ImKind::negate:
            generator.emit(Opcode::negate, line);
            return;
        case ImKind::command:
            if (instruction.code < command_count) generator.emit(command_codes[instruction.code], line);
            return;
        case ImKind::number:
            generator.emit_push_number(std::bit_cast<float>(instruction.operand), line);
            return;
        case ImKind::string:
            generator.emit_push_string(names_.text(instruction.operand), line);
            return;
        case ImKind::boolean:
            generator.emit(instruction.code != 0 ? Opcode::push_true : Opcode::push_false, line);
            return;
        case ImKind::reference:
        case ImKind::value: {
            // A reference where the entry can be assigned (an object), else
            // the plain push of the value.
            const Resolution found =
                resolve(scopes_[static_cast<std::size_t>(instruction.scope)], instruction.operand, instruction.depth);
            const bool ref = instruction.kind == ImKind::reference &&
                             (found.where == Resolution::local || found.entry_kind == entry_object);
            switch (found.where) {
                case Resolution::local:
                    generator.emit_local(ref ? Opcode::push_local_ref : Opcode::push_local, found.index, line);
                    return;
                case Resolution::member:
                    generator.emit_member(ref ? Opcode::push_member_ref : Opcode::push_member, found.index, line);
                    return;
                case Resolution::global:
                    generator.emit_global(ref ? Opcode::push_global_ref : Opcode::push_global, found.index, line);
                    return;
                case Resolution::missing:
                    throw ParserError("Id not found \"" + names_.text(instruction.operand) + "\"");
            }
            return;
        }
        case ImKind::member:
            generator.emit_name(Opcode::get_member, names_.text(instruction.operand), line);
            return;
        case ImKind::call:
            generator.emit_call(instruction.operand, line);
            return;
        case ImKind::jump: {
            const std::int32_t target = instruction.operand;
            if (target < 0) return;
            // Every target lies inside the function that holds the jump; one
            // past the instructions only comes from a broken parse.
            if (target >= instruction_count()) throw GeneratorError("Jump target out of range");
            static constexpr Opcode codes[] = {Opcode::jump, Opcode::jump_if_true, Opcode::jump_if_false};
            const Opcode op = instruction.code <= ImInstruction::if_false ? codes[instruction.code] : Opcode::jump;
            const std::int32_t position = code_position(target);
            if (position >= 0) {
                generator.emit_jump(op, position, line);
                return;
            }
            labels_.push_back({generator.code_size(), target});
            generator.emit_jump(op, -1, line);
            return;
        }
        case ImKind::resize_local: {
            const Scope& scope = scopes_[static_cast<std::size_t>(instruction.scope)];
            const std::int32_t count = scope.local_count();
            const Scope* parent = scope.parent;
            const std::int32_t enclosing = parent != nullptr && parent->is_local() ? parent->local_count() : 0;
            if (count > enclosing) generator.emit_set_locals(count, line);
            return;
        }
        case ImKind::resize_parameters:
            generator.emit_set_locals(functions_[static_cast<std::size_t>(instruction.operand)].parameter_count, line);
            return;
    }
}

void Parser::patch_labels(Generator& generator) const {
    for (const Label& label : labels_) {
        const std::int32_t position = code_position(label.instruction);
        if (position >= 0) generator.patch(label.position, position);
    }
}

}  // namespace kvr::script
