// Intermediate instructions of the script compiler.
//
// The grammar actions append these to the parser's instruction list instead
// of writing byte code, so that jump targets (backpatched while parsing,
// fixed up by label lists while generating) and the resolution of names to
// slots stay open until the whole source has been read. Each instruction
// prints itself as one line of the listing.
//
// The parser owns its instructions. Only the jump and the function-entry
// frame instruction live here so far; the other classes declared in Parser
// derive from ImInstruction the same way.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "script/compiler/parser.h"

namespace kvr::script {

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

    // Code positions of opcodes already written whose 32-bit operand must
    // receive this instruction's code position once it is generated.
    std::vector<std::int32_t> labels;
    std::int32_t code_position = -1;

protected:
    // The listing text without its line feed; empty in the base.
    virtual void print_text(std::ostream& out) const;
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
};

// Sizes the frame for a function's parameters at its entry.
class Parser::ImResizeParameters final : public ImInstruction {
public:
    explicit ImResizeParameters(const FunctionRecord& record) : function(&record) {}

    const FunctionRecord* function;

protected:
    void print_text(std::ostream& out) const override;
};

}  // namespace kvr::script
