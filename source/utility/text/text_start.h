// The start of a text file that another editor saved: the byte-order mark it
// may begin with, or the zero bytes that give a wide encoding away.
//
// The engine's own text formats (scripts, the "data_directory" file) are
// 8-bit text, UTF-8 by preference. Editors on Windows often begin UTF-8
// with a byte-order mark (EF BB BF), which is stepped over, and may save
// "Unicode" as UTF-16, which the readers refuse by name rather than as a
// stray byte. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvr {

struct TextStart {
    // Bytes of a UTF-8 byte-order mark to step over (0 or 3).
    std::size_t utf8_mark = 0;
    // "UTF-16 little-endian", "UTF-16 big-endian", "UTF-32 little-endian" or
    // "UTF-32 big-endian" when the text is wide; empty for 8-bit text.
    std::string_view wide;
    // The wide encoding is named by a byte-order mark (else by zero bytes).
    bool by_mark = false;
};

// Reads the first bytes of a text (up to four are looked at; fewer when the
// text is shorter). Without a mark, a zero byte among the first two (three
// for UTF-32) next to one that is not zero is the first character of wide
// text: 8-bit text never holds a zero byte there.
TextStart read_text_start(std::string_view first_bytes);

// "UTF-16 little-endian text (its byte-order mark is FF FE)" or "UTF-16
// little-endian text (no byte-order mark; its first character has a zero
// byte)"; empty for 8-bit text.
std::string wide_text_description(const TextStart& start);

}  // namespace kvr
