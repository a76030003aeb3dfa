// UTF-8 and 16-bit text.
//
// Text inside the engine is 8-bit UTF-8; the host hands over and takes
// 16-bit text (clipboard, system strings, window messages), script strings
// count their positions in 16-bit units, and fonts want code points. These
// free functions convert between the forms; they keep no state and any
// thread may call them.
//
// Conventions:
// - Code points above U+FFFF travel as surrogate pairs in 16-bit text and
//   as one 4-byte sequence in UTF-8, both ways.
// - A lone surrogate unit is written as its own 3-byte sequence, and read
//   back as the same unit, so 16-bit text survives a round trip.
// - Bad UTF-8 never stops a conversion: a byte that cannot start a sequence,
//   a sequence whose continuation bytes are missing or cut off by the end of
//   the text reads as U+FFFD and consumes one byte. Over-long forms are
//   accepted as they are.
// - Zero bytes and zero units are ordinary characters in the string forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvr {

inline constexpr std::int32_t replacement_character = 0xFFFD;

// Writes the code point as 1 to 4 bytes (the caller has room for 4) and
// answers the position after them. Negative code points and those from
// 0x110000 on write nothing: the answer is `out` itself.
char* encode_utf8(std::int32_t code_point, char* out);

// Reads one sequence of [in, end) (in < end) into `code_point` and answers
// the position after it. See the conventions for bad input: the answer is
// always past `in`.
const char* decode_utf8(const char* in, const char* end, std::int32_t& code_point);

// Whether the bytes are UTF-8 as the standard has it: each sequence whole,
// in its shortest form, no surrogate and nothing past U+10FFFF.
bool is_well_formed_utf8(std::string_view text);

// 16-bit text to UTF-8. The pointer form stops at the first zero unit.
std::string wide_to_utf8(std::u16string_view text);
std::string wide_to_utf8(const char16_t* text);

// UTF-8 to 16-bit text.
std::u16string utf8_to_wide(std::string_view text);

}  // namespace kvr
