// Text broken into lines in one font: at line feeds, and with word wrap at
// the last space that keeps a line within a width. Widths are in font units
// (the glyphs' advances); the wrap width is in the caller's units, one font
// unit being `scale` of them.
//
// Wrapping: a character that would take its line past the width ends the
// line there. A space that does so is dropped; a character alone on its
// line keeps the line anyway; otherwise the line ends before the last space
// that follows a character of the line (the space dropped) and the rest
// starts the next line, or, with no such space, the character starts the
// next line. A space at the start of a line counts but is no break.
//
// Main thread only; nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

class Font;

struct TextLine {
    float width = 0.0f;
    // The line's first character in the decoded text, and how many follow.
    std::int32_t first = 0;
    std::int32_t count = 0;
};

struct TextLayout {
    // One unit per code point, its low 16 bits.
    std::u16string wide;
    // One line per line feed (also empty ones), then the last line when it
    // holds characters.
    std::vector<TextLine> lines;
    float widest = 0.0f;
    // The characters of all lines: what is drawn.
    std::int32_t char_count = 0;
};

// Lays out UTF-8 text (bytes that start no sequence decode as U+FFFD).
void layout_text(std::string_view text, const Font& font, bool wrap, float wrap_width, float scale,
                 TextLayout& layout);

}  // namespace kvr
