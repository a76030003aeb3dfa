// Intermediate instructions of the script compiler.
//
// The grammar actions append these to the parser's instruction list instead
// of writing byte code, so that jump targets (backpatched while parsing,
// fixed up by label lists while generating) and the resolution of names to
// slots stay open until the whole source has been read. Each instruction
// prints itself as one line of the listing.
//
// Names are resolved while generating, in this order: a local visible where
// the instruction was made (its local depth, fixed then), a member of the
// nearest class, a global; so a member hides a global and a local hides
// both, and a local declared after the use is not found.
//
// The parser owns its instructions. generate sets the code position exactly
// once; it throws ParserError for an unresolved name and GeneratorError for
// an operand out of range.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "script/language/compiler/parser.h"

namespace kvr::script {

class Generator;

class Parser::ImInstruction {
public:
    ImInstruction() = default;
    virtual ~ImInstruction() = default;
    ImInstruction(const ImInstruction&) = delete;
    ImInstruction& operator=(const ImInstruction&) = delete;

    // Each answers the instruction itself when it is of that class.
    virtual ImBinOp* as_bin_op() { return nullptr; }
    virtual ImUnOp* as_un_op() { return nullptr; }
    virtual ImCommand* as_command() { return nullptr; }
    virtual ImConstNumber* as_const_number() { return nullptr; }
    virtual ImConstString* as_const_string() { return nullptr; }
    virtual ImConstBoolean* as_const_boolean() { return nullptr; }
    virtual ImIDRef* as_id_ref() { return nullptr; }
    virtual ImValue* as_value() { return nullptr; }
    virtual ImMember* as_member() { return nullptr; }
    virtual ImCall* as_call() { return nullptr; }
    virtual ImGotoCond* as_goto_cond() { return nullptr; }
    virtual ImResizeLocal* as_resize_local() { return nullptr; }

    // Writes the listing line and a line feed, and flushes.
    void print(std::ostream& out) const;

    // Takes the generator's code size as the code position, patches the
    // operands of the jumps and declarations waiting for it (the label
    // list, emptied then), and writes the byte code with the line stored
    // for instruction `index`.
    void generate(Generator& generator, const Parser& parser, std::int32_t index);

    // Code positions of opcodes already written whose 32-bit operand must
    // receive this instruction's code position once it is generated.
    std::vector<std::int32_t> labels;
    std::int32_t code_position = -1;

protected:
    // The listing text without its line feed; empty in the base.
    virtual void print_text(std::ostream& out) const;
    // The class's own byte code; nothing in the base.
    virtual void emit_code(Generator& generator, const Parser& parser, std::int32_t line);
};

class Parser::ImBinOp final : public ImInstruction {
public:
    ImBinOp(std::int32_t left, std::int32_t right, std::int32_t op)
        : left_type(left), right_type(right), operation(op) {}
    ImBinOp* as_bin_op() override { return this; }

    std::int32_t left_type;
    std::int32_t right_type;
    std::int32_t operation;  // Parser::BinaryOperation

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

// Negation, the only unary operation.
class Parser::ImUnOp final : public ImInstruction {
public:
    explicit ImUnOp(std::int32_t type) : operand_type(type) {}
    ImUnOp* as_un_op() override { return this; }

    std::int32_t operand_type;
    std::int32_t mode = 0;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

class Parser::ImCommand final : public ImInstruction {
public:
    explicit ImCommand(std::int32_t kind) : command(kind) {}
    ImCommand* as_command() override { return this; }

    std::int32_t command;  // Parser::Command

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

class Parser::ImConstNumber final : public ImInstruction {
public:
    explicit ImConstNumber(float number) : value(number) {}
    ImConstNumber* as_const_number() override { return this; }

    float value;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

class Parser::ImConstString final : public ImInstruction {
public:
    explicit ImConstString(std::string value) : text(std::move(value)) {}
    ImConstString* as_const_string() override { return this; }

    std::string text;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

class Parser::ImConstBoolean final : public ImInstruction {
public:
    explicit ImConstBoolean(bool flag) : value(flag) {}
    ImConstBoolean* as_const_boolean() override { return this; }

    bool value;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

// A use of a name: the scope current when it was made and the name's local
// depth from there (-1 when it was no visible local).
struct NameUse {
    std::string name;
    const Parser::Scope* scope;
    std::int32_t local_depth;
};

// Pushes a reference to the named variable (a plain push for a method,
// function, class or import, which cannot be assigned).
class Parser::ImIDRef final : public ImInstruction {
public:
    explicit ImIDRef(NameUse name_use) : use(std::move(name_use)) {}
    ImIDRef* as_id_ref() override { return this; }

    NameUse use;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

// Pushes the named value.
class Parser::ImValue final : public ImInstruction {
public:
    explicit ImValue(NameUse name_use) : use(std::move(name_use)) {}
    ImValue* as_value() override { return this; }

    NameUse use;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

class Parser::ImMember final : public ImInstruction {
public:
    explicit ImMember(std::string member) : name(std::move(member)) {}
    ImMember* as_member() override { return this; }

    std::string name;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

class Parser::ImCall final : public ImInstruction {
public:
    explicit ImCall(std::int32_t count) : argument_count(count) {}
    ImCall* as_call() override { return this; }

    std::int32_t argument_count;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

// Sizes the frame to the local count of its scope, when that is above the
// count of the enclosing local scopes; the counts are taken while
// generating, so they include every local the scope ever received.
class Parser::ImResizeLocal final : public ImInstruction {
public:
    explicit ImResizeLocal(const Scope& local_scope) : scope(&local_scope) {}
    ImResizeLocal* as_resize_local() override { return this; }

    const Scope* scope;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

class Parser::ImGotoCond final : public ImInstruction {
public:
    enum Condition : std::int32_t { always = 0, if_true = 1, if_false = 2 };

    ImGotoCond(std::int32_t target_index, std::int32_t jump_condition)
        : target(target_index), condition(jump_condition) {}

    ImGotoCond* as_goto_cond() override { return this; }

    std::int32_t target;  // instruction index; -1 while not known
    std::int32_t condition;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

// Sizes the frame for a function's parameters at its entry.
class Parser::ImResizeParameters final : public ImInstruction {
public:
    explicit ImResizeParameters(const FunctionRecord& record) : function(&record) {}

    const FunctionRecord* function;

protected:
    void print_text(std::ostream& out) const override;
    void emit_code(Generator& generator, const Parser& parser, std::int32_t line) override;
};

template <class T, class... Arguments>
void Parser::append_new(Arguments&&... arguments) {
    // The list's place first, so that the made instruction always gets into
    // the list that destroys it.
    instructions_.push_back(nullptr);
    std::pmr::polymorphic_allocator<> memory(&instruction_memory_);
    try {
        instructions_.back() = memory.new_object<T>(std::forward<Arguments>(arguments)...);
    } catch (...) {
        instructions_.pop_back();
        throw;
    }
    instruction_lines_.push_back(current_line_);
}

}  // namespace kvr::script
