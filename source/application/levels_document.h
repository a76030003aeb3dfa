// The levels document: one "levels" element holding a copy of the root of
// every level file of the levels folder, the folder's own "level.xml" first
// and then each sub-folder's "level.xml", in listing order. Scripts read it
// as the application's "levels_xml".
//
// A level file that cannot be read or parsed is left out and named on
// stderr ("[Application] Skipped the level file ..."); nothing else fails.
// Main thread only.
#pragma once

#include <string>

namespace kvr {

class XMLNode;

// Empties `levels` (named "levels") and fills it from the folder (a virtual
// path ending in a separator).
void read_levels_document(XMLNode& levels, const std::string& folder);

}  // namespace kvr
