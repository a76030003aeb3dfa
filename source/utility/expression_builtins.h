// The operators and functions every expression context starts with
// (internal to the expression language).
#pragma once

namespace kvr {

class Expression;

// Adds the built-in operators and functions to a new context, in their fixed
// order (their indexes follow it).
void add_builtin_functions(Expression& context);

}  // namespace kvr
