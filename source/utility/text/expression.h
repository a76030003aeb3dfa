// The formula language of the data files.
//
// Data files give many quantities (camera, animation, particle and physics
// parameters, the arithmetic of XML macros) as short infix formulas. An
// `Expression` context holds the named operators and functions, the named
// variables and constants, and one value stack. `compile` turns a formula
// into an `ExpressionProgram` (postfix steps); `value` / `number` run it.
// A program that reads no changeable variable and calls no volatile function
// is folded at compile time into its `constant`, so a plain number costs one
// read.
//
// Values are triples of floats (`kvr::Vector3`); the number v is (v, v, v)
// and truth is the x component being non-zero (NaN counts as true).
//
// Ownership: whoever compiles owns the program. The context must outlive its
// programs, and a program is evaluated only against the context that
// compiled it. Owners add their variables before compiling the formulas that
// name them, then write current values with `variable(index)` before each
// evaluation; programs read the slots at evaluation time.
//
// Threads: none of its own and no locks; one thread at a time per context.
// Evaluations on one context do not nest, and a callback evaluates no program
// of its own context.
//
// Operators bind by precedence (higher tighter) and all associate to the
// left; prefix operators and functions bind tighter than any two-operand
// operator. Parentheses only raise depth: they need not balance. A
// formula's value is what it leaves on top of the stack ("1, 2" gives 2).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "utility/math/math_types.h"

namespace kvr {

// The value stack that programs run on and callbacks take their arguments
// from. Taking from an empty stack gives (0, 0, 0): a formula with a missing
// operand still evaluates, with zeros in the holes, and never reads outside
// the stack.
class ExpressionStack {
public:
    Vector3 pop();
    void push(const Vector3& value) { values_.push_back(value); }
    void push(float number) { values_.push_back(Vector3{number, number, number}); }
    // Keeps the capacity: evaluation allocates only when the stack outgrows
    // every earlier evaluation.
    void clear() { values_.clear(); }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }

private:
    std::vector<Vector3> values_;
};

// An operator or function: takes its arguments off the top of the stack (the
// last argument on top) and pushes its result.
using ExpressionCallback = void (*)(ExpressionStack& stack);

// A compiled formula: postfix steps, or, with no steps, its constant value.
struct ExpressionProgram {
    struct Item {
        enum class Kind : std::int32_t { call = 0, variable = 1, literal = 2 };
        Kind kind = Kind::literal;
        union {
            ExpressionCallback callback;
            std::int32_t variable;  // index of the context's variable slot
            float literal = 0.0f;
        };
    };

    std::vector<Item> items;
    Vector3 constant{0.0f, 0.0f, 0.0f};

    // Drops every step; the program's value becomes `value`.
    void set_constant(const Vector3& value) {
        items.clear();
        constant = value;
    }
};

class Expression {
public:
    struct FunctionEntry {
        ExpressionCallback callback = nullptr;
        std::int32_t precedence = 0;
        // The result may differ between evaluations with equal inputs ("rnd"):
        // a program that calls it is never folded.
        bool is_volatile = false;
    };

    struct Token {
        enum class Kind : std::int32_t { number = 0, function = 1, variable = 2, open = 3, close = 4 };
        Kind kind = Kind::number;
        std::int32_t index = 0;
        float value = 0.0f;
    };

    // The built-in operators, functions and constants ("pi", "X", "Y", "Z").
    Expression();

    // Appends an entry and returns its index. A name added again now means the
    // new entry; the old one stays in the table.
    std::int32_t add_function(const std::string& name, ExpressionCallback callback, std::int32_t precedence,
                              bool is_volatile);
    // A changeable variable; returns its index.
    std::int32_t add_variable(const std::string& name, const Vector3& value);
    // A constant: programs that read it may still be folded.
    std::int32_t add_constant(const std::string& name, const Vector3& value);
    std::int32_t add_constant(const std::string& name, float number) {
        return add_constant(name, Vector3{number, number, number});
    }

    // The index, or -1 when the name is unknown. Names are case-sensitive.
    std::int32_t find_variable(std::string_view name) const;
    std::int32_t find_function(std::string_view name) const;
    // Every variable's name with its index.
    const std::map<std::string, std::int32_t, std::less<>>& variable_names() const { return variable_names_; }

    // The slot of a variable, by the index that `add_variable` returned.
    // Inline: effects write several for every body they act on.
    Vector3& variable(std::int32_t index) {
        assert(index >= 0 && index < variable_count());
        return variables_[static_cast<std::size_t>(index)];
    }
    const Vector3& variable(std::int32_t index) const {
        assert(index >= 0 && index < variable_count());
        return variables_[static_cast<std::size_t>(index)];
    }
    std::int32_t variable_count() const { return static_cast<std::int32_t>(variables_.size()); }
    const FunctionEntry& function(std::int32_t index) const;

    // Appends the postfix steps of `text` (up to its end or a zero byte) to
    // `program`; when the formula reads only constants, the program is
    // evaluated at once and keeps only its constant. `source_name` and
    // `source_line` place error messages.
    // Throws kvr::ErrorWithCStack "[Expression] <name> (<line>): Unknown
    // identifier <text>" for a name or character the context does not know;
    // `program` is then unchanged.
    void compile(std::string_view text, std::string_view source_name, std::int32_t source_line,
                 ExpressionProgram& program);

    // Runs the steps on an emptied stack; the value left on top, or (0, 0, 0)
    // when the program leaves nothing.
    Vector3 evaluate_vector(const ExpressionProgram& program);
    float evaluate_number(const ExpressionProgram& program) { return evaluate_vector(program).x; }

    // What owners call: runs the program when it has steps, else its constant.
    Vector3 value(const ExpressionProgram& program) {
        return program.items.empty() ? program.constant : evaluate_vector(program);
    }
    float number(const ExpressionProgram& program) {
        return program.items.empty() ? program.constant.x : evaluate_number(program);
    }

private:
    std::vector<Token> tokenize(std::string_view text) const;
    [[noreturn]] void raise(const std::string& message) const;

    std::vector<FunctionEntry> functions_;
    std::vector<Vector3> variables_;
    std::vector<bool> constant_flags_;
    // Names added to this context; the built-in functions' names, which
    // every context has, are looked up in their shared table after these
    // (building them into each context cost more than most formulas).
    std::map<std::string, std::int32_t, std::less<>> function_names_;
    std::map<std::string, std::int32_t, std::less<>> variable_names_;
    // The compile in progress, for its messages; empty otherwise.
    std::string_view source_name_;
    std::int32_t source_line_ = 0;
    ExpressionStack stack_;
};

}  // namespace kvr
