// The procedures the grammar's actions share (grammar.y).
//
// Conditions are compiled as jumps: a value record of type_condition holds
// no value on the stack, its `a` is the jump list taken when the condition
// holds and its `b` the list taken when it fails. Statement records carry
// in `type` what their return statements return and in `a` the list of
// their return jumps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/language/compiler/parser.h"

namespace kvr::script::grammar {

// A condition becomes the boolean value true or false; other values stay.
void materialise(Parser& parser, ValueRecord& value);
// A value becomes a condition: jump-if-false into a new false list, then an
// unconditional jump into a new true list. The type is left as it was.
void to_jumps(Parser& parser, ValueRecord& value);
// As to_jumps, but the value's truth fails the condition.
void inverted_to_jumps(Parser& parser, ValueRecord& value);
// The return summary of two statement parts in source order, into `first`.
void merge_returns(Parser& parser, ValueRecord& first, const ValueRecord& second);
// An unconditional jump with no target yet, in a new list, answered.
std::int32_t jump_to_be_patched(Parser& parser);

// The names of a loop's hidden variables: the first variable's name and the
// suffix ("::list", "::iter", "::x").
std::int32_t hidden_name(Parser& parser, std::int32_t variable, std::string_view suffix);

// The for-in set-ups. The loop's block scope holds the visible variable(s)
// and hidden ones named after the first: "::list", "::iter" and for a pair
// "::x". The set-up after the collection expression: the iterator is fetched once,
// each pass assigns next() to the variable and leaves when it is void.
// `head.a` becomes the loop start, `head.b` the index of the exit jump.
void single_loop_setup(Parser& parser, std::int32_t variable, ValueRecord& head);
// The same over items with "key" and "value" members.
void pair_loop_setup(Parser& parser, std::int32_t key, std::int32_t value, ValueRecord& head);

}  // namespace kvr::script::grammar
