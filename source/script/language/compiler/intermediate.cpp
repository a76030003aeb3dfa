#include "script/language/compiler/intermediate.h"

#include <ostream>

#include "script/language/compiler/compiler_error.h"
#include "script/language/compiler/generator.h"

namespace kvr::script {

namespace {

// Where a name resolves, seen from the scope of its use.
struct Resolution {
    enum Where { local, member, global, missing } where = missing;
    std::int32_t index = -1;
    std::int32_t entry_kind = 0;  // of a member or global entry
};

Resolution resolve(const NameUse& use) {
    const Parser::Scope& scope = *use.scope;
    if (use.local_depth != -1) return {Resolution::local, scope.local_slot(use.name, use.local_depth), 0};
    if (const Parser::Scope* owner = scope.class_scope()) {
        const std::int32_t index = owner->index_of(use.name);
        if (index >= 0) return {Resolution::member, index, owner->kinds[index]};
    }
    const Parser::Scope* global = &scope;
    while (global->parent != nullptr) global = global->parent;
    const std::int32_t index = global->index_of(use.name);
    if (index >= 0) return {Resolution::global, index, global->kinds[index]};
    return {};
}

void print_use(std::ostream& out, const NameUse& use, const char* ref) {
    out << "\tpush\t" << ref << use.name;
    const Resolution found = resolve(use);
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
            out << "\t;error: " << use.name << " not found";
            break;
    }
}

// A reference where the entry can be assigned (an object), else the plain
// push of the value.
void emit_use(Generator& generator, const NameUse& use, bool reference, std::int32_t line) {
    const Resolution found = resolve(use);
    const bool ref =
        reference && (found.where == Resolution::local || found.entry_kind == Parser::entry_object);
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
            throw ParserError("Id not found \"" + use.name + "\"");
    }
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

}  // namespace

// ---- building, by the grammar's actions

std::int32_t Parser::emit_bin_op(std::int32_t left_type, std::int32_t right_type, std::int32_t operation) {
    if (operation < 0 || operation >= bin_op_count) return -1;
    append_new<ImBinOp>(left_type, right_type, operation);
    return operation <= op_modulo ? type_object : type_boolean;
}

std::int32_t Parser::emit_negate(std::int32_t type) {
    append_new<ImUnOp>(type);
    return type;
}

void Parser::emit_command(std::int32_t command) { append_new<ImCommand>(command); }

std::int32_t Parser::emit_push_void() {
    emit_command(command_push_void);
    return type_void;
}

std::int32_t Parser::emit_push_this() {
    emit_command(command_push_this);
    return type_object;
}

std::int32_t Parser::emit_number(float value) {
    append_new<ImConstNumber>(value);
    return type_number;
}

std::int32_t Parser::emit_string(const std::string& text) {
    append_new<ImConstString>(text);
    return type_string;
}

std::int32_t Parser::emit_boolean(bool value) {
    append_new<ImConstBoolean>(value);
    return type_boolean;
}

void Parser::emit_member(const std::string& name) { append_new<ImMember>(name); }

void Parser::emit_reference(const std::string& name) {
    append_new<ImIDRef>(NameUse{name, current_scope_, current_scope_->local_depth(name)});
}

std::int32_t Parser::emit_value(const std::string& name) {
    append_new<ImValue>(NameUse{name, current_scope_, current_scope_->local_depth(name)});
    return type_object;
}

void Parser::emit_resize_locals() { append_new<ImResizeLocal>(*current_scope_); }

void Parser::emit_call(std::int32_t argument_count) { append_new<ImCall>(argument_count); }

// ---- listing

void Parser::ImInstruction::print(std::ostream& out) const {
    print_text(out);
    out << '\n';
    out.flush();
}

void Parser::ImInstruction::print_text(std::ostream&) const {}

void Parser::ImBinOp::print_text(std::ostream& out) const {
    if (operation >= 0 && operation < bin_op_count) out << '\t' << bin_op_names[operation];
}

void Parser::ImUnOp::print_text(std::ostream& out) const { out << "\tnegate"; }

void Parser::ImCommand::print_text(std::ostream& out) const {
    if (command >= 0 && command < command_count) out << '\t' << command_names[command];
}

void Parser::ImConstNumber::print_text(std::ostream& out) const { out << "\tpush\t" << value; }

void Parser::ImConstString::print_text(std::ostream& out) const { out << "\tpush\t\"" << text << '"'; }

void Parser::ImConstBoolean::print_text(std::ostream& out) const {
    out << "\tpush\t" << (value ? "true" : "false");
}

void Parser::ImIDRef::print_text(std::ostream& out) const { print_use(out, use, "&"); }

void Parser::ImValue::print_text(std::ostream& out) const { print_use(out, use, ""); }

void Parser::ImMember::print_text(std::ostream& out) const { out << "\tmember\t\"" << name << '"'; }

void Parser::ImCall::print_text(std::ostream& out) const { out << "\tcall\t" << argument_count; }

void Parser::ImGotoCond::print_text(std::ostream& out) const {
    static const char* const names[] = {"\tbra\t", "\tbrif\t", "\tbrifn\t"};
    out << (condition >= always && condition <= if_false ? names[condition] : names[always]) << target;
}

void Parser::ImResizeLocal::print_text(std::ostream& out) const {
    out << "\tresize_local\t" << scope->local_count();
}

void Parser::ImResizeParameters::print_text(std::ostream& out) const {
    out << "\tresize_parameters\t" << function->parameters.size();
}

// ---- generation

void Parser::ImInstruction::generate(Generator& generator, const Parser& parser, std::int32_t index) {
    code_position = generator.code_size();
    for (const std::int32_t label : labels) generator.patch(label, code_position);
    labels.clear();
    emit_code(generator, parser, parser.instruction_line(index));
}

void Parser::ImInstruction::emit_code(Generator&, const Parser&, std::int32_t) {}

void Parser::ImBinOp::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    if (operation >= 0 && operation < bin_op_count) generator.emit(bin_op_codes[operation], line);
}

void Parser::ImUnOp::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    generator.emit(Opcode::negate, line);
}

void Parser::ImCommand::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    if (command >= 0 && command < command_count) generator.emit(command_codes[command], line);
}

void Parser::ImConstNumber::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    generator.emit_push_number(value, line);
}

void Parser::ImConstString::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    generator.emit_push_string(text, line);
}

void Parser::ImConstBoolean::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    generator.emit(value ? Opcode::push_true : Opcode::push_false, line);
}

void Parser::ImIDRef::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    emit_use(generator, use, true, line);
}

void Parser::ImValue::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    emit_use(generator, use, false, line);
}

void Parser::ImMember::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    generator.emit_name(Opcode::get_member, name, line);
}

void Parser::ImCall::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    generator.emit_call(argument_count, line);
}

void Parser::ImGotoCond::emit_code(Generator& generator, const Parser& parser, std::int32_t line) {
    if (target < 0) return;
    // Every target lies inside the function that holds the jump; one past
    // the instructions only comes from a broken parse.
    if (target >= parser.instruction_count()) throw GeneratorError("Jump target out of range");
    static constexpr Opcode codes[] = {Opcode::jump, Opcode::jump_if_true, Opcode::jump_if_false};
    const Opcode op = condition >= always && condition <= if_false ? codes[condition] : Opcode::jump;
    ImInstruction& destination = parser.instruction(target);
    if (destination.code_position >= 0) {
        generator.emit_jump(op, destination.code_position, line);
        return;
    }
    destination.labels.push_back(generator.code_size());
    generator.emit_jump(op, -1, line);
}

void Parser::ImResizeLocal::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    const std::int32_t count = scope->local_count();
    const Scope* parent = scope->parent;
    const std::int32_t enclosing = parent != nullptr && parent->is_local() ? parent->local_count() : 0;
    if (count > enclosing) generator.emit_set_locals(count, line);
}

void Parser::ImResizeParameters::emit_code(Generator& generator, const Parser&, std::int32_t line) {
    generator.emit_set_locals(static_cast<std::int32_t>(function->parameters.size()), line);
}

}  // namespace kvr::script
