// Intermediate instructions of the script compiler.
//
// The grammar actions append these to the parser's instruction list instead
// of writing byte code, so that jump targets (backpatched while parsing,
// patched when their target is generated) and the resolution of names to
// slots stay open until the whole source has been read. Each instruction
// prints itself as one line of the listing (Parser::print_instruction).
//
// An instruction is a small record of plain numbers, kept by value in one
// array: a script of 20,000 lines makes some 200,000 of them. Names and
// texts are ids of the parser's name table; scopes and functions are
// indexes of the parser's scope and function lists.
//
// Names are resolved while generating, in this order: a local visible where
// the instruction was made (its local depth, fixed then), a member of the
// nearest class, a global; so a member hides a global and a local hides
// both, and a local declared after the use is not found.
//
// Generation (Parser::generate) gives each its code position, in order; it
// throws ParserError for an unresolved name and GeneratorError for an
// operand out of range.
#pragma once

#include <cstdint>

#include "script/language/compiler/block_list.h"

namespace kvr::script {

enum class ImKind : std::uint8_t {
    bin_op,             // code: Parser::BinaryOperation
    negate,             // the only unary operation
    command,            // code: Parser::Command
    number,             // operand: the float's bits
    string,             // operand: the text's id
    boolean,            // code: 0 or 1
    reference,          // pushes a reference to the named variable (a plain push for what cannot be assigned)
    value,              // pushes the named value
    member,             // operand: the member name's id
    call,               // operand: the argument count
    jump,               // code: ImInstruction::Condition; operand: the target index, -1 while not known
    resize_local,       // scope: sizes the frame to the scope's local count when above its enclosing one's
    resize_parameters,  // operand: the function's index; sizes the frame for its parameters
};

struct ImInstruction {
    enum Condition : std::uint8_t { always = 0, if_true = 1, if_false = 2 };

    ImKind kind = ImKind::command;
    std::uint8_t code = 0;
    // Names (reference, value): the local depth from `scope`, -1 when the
    // name was no visible local (nesting stays far below 32,767: the
    // grammar's stack holds 500 states).
    std::int16_t depth = -1;
    // Per kind, as above; for names the name's id.
    std::int32_t operand = 0;
    // The scope current when the instruction was made (names, resize_local).
    std::int32_t scope = 0;
    std::int32_t line = -1;
};
static_assert(sizeof(ImInstruction) == 16, "a script of 20,000 lines makes some 150,000 of them");

// The instructions in order; 4096 a block.
using ImInstructionList = BlockList<ImInstruction, 12>;

}  // namespace kvr::script
