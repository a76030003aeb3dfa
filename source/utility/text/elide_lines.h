// Shortens a long list of lines for a person to read: a stack of 5,000
// frames shows its first and last frames with the count of those between;
// a line too wide for a box goes on over the next lines.
#pragma once

#include <cstddef>
#include <string>

namespace kvr {

// The text unchanged when it has at most first + last lines; else its first
// `first` lines, one line `indent` + "... N more <noun> ..." and its last
// `last` lines. Lines end in '\n' (a last line without one counts too).
std::string elide_lines(const std::string& text, std::size_t first, std::size_t last, const std::string& noun,
                        const std::string& indent = "\t");

// The text with every line longer than `columns` characters (UTF-8 code
// points) broken into lines of at most that many: at the last blank that
// fits, which goes, else within the word. A tab counts as one character.
// `columns` 0 answers the text unchanged.
std::string wrap_lines(const std::string& text, std::size_t columns);

}  // namespace kvr
