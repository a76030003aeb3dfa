// The read recording: with TORVAN_READ_RECORD naming a file, every
// parameter a reader looks up on a node of a data file is appended to it,
// each once, as a line of tab-separated fields
//
//     <component> <file> <line> <element> <attribute> <kind> <present>
//
// (the innermost XMLReadCheck's component, or "-"; the kind the reader
// takes the value as: text, number or flag; present 1 or 0). It is what the
// engine reads, as it reads it: scripts/data-sweep makes the mistakes of
// each kind from it. Nodes of no file (made by scripts) are left out.
// Any thread; the file is written as each line comes, so a run that ends in
// a crash keeps what it read before.
#pragma once

#include <cstdint>

#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;

enum class ReadKind : std::uint8_t { text, number, flag };

// Whether the recording is on (read once, from the environment).
bool read_recording();
void record_read(const XMLNode& node, script::idstring attribute, ReadKind kind, bool present);

}  // namespace kvr
