// The operators and functions every expression context starts with
// (internal to the expression language).
#pragma once

#include <span>
#include <string_view>

#include "utility/text/expression.h"

namespace kvr {

struct BuiltinFunction {
    std::string_view name;
    ExpressionCallback callback;
    int precedence;
    bool is_volatile;
};

// The built-in operators and functions in their fixed order: a context's
// function indexes start with them. The names differ from one another.
std::span<const BuiltinFunction> builtin_functions();

}  // namespace kvr
