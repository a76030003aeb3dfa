// The table-driven parse of one script source (the grammar is grammar.y).
//
// parse_script pulls tokens from the parser's token source and runs one
// action per reduction; the actions declare names and append intermediate
// instructions through the parser, and record their errors in it. A syntax
// error reports "syntax error" once per error episode and recovers, so one
// run reports as many errors as it can. Reached through Parser::parse.
#pragma once

#include <cstdint>

namespace kvr::script {

class Parser;

// 0 when the input was accepted (errors may still have been recorded), 1
// when error recovery gave up, 2 when nesting overflowed the 500-state
// stack ("parser stack overflow").
std::int32_t parse_script(Parser& parser);

}  // namespace kvr::script
