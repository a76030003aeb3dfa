// Shortens a long list of lines for a person to read: a stack of 5,000
// frames shows its first and last frames with the count of those between.
#pragma once

#include <cstddef>
#include <string>

namespace kvr {

// The text unchanged when it has at most first + last lines; else its first
// `first` lines, one line `indent` + "... N more <noun> ..." and its last
// `last` lines. Lines end in '\n' (a last line without one counts too).
std::string elide_lines(const std::string& text, std::size_t first, std::size_t last, const std::string& noun,
                        const std::string& indent = "\t");

}  // namespace kvr
