// Locale-free number texts.
//
// The engine's data and its scripts print and read numbers in one fixed
// form, whatever the process locale: '.' is the decimal point, there is no
// digit grouping, and an exponent has at least three digits ("1e+010", the
// form the game's data and saved texts have always used). Infinities and NaNs
// print as "inf", "-inf", "nan" and "-nan".
//
// Free functions without state; any thread may call them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvr {

// printf's "%.<precision>g" (precision 0 counts as 1): the shorter of fixed
// and exponent notation with that many significant digits, trailing zeros
// and a bare decimal point removed. Precision is capped at 120.
std::string format_general(double value, int precision);

// printf's "%.<precision>f": fixed notation with that many decimals
// (capped at 1000).
std::string format_fixed(double value, int precision);

// A float read from the start of a text as scanf's "%f" reads it: leading
// white space is skipped, then an optional sign, digits with an optional
// decimal point, and an optional exponent ("e" or "E", optional sign,
// digits; an "e" without digits is left unread). No "inf", "nan" or hex
// forms. Values beyond the float range give an infinity, values below it
// zero (both with the sign read). Answers nothing when no number starts the
// text; `used`, when given, receives the count of bytes read.
std::optional<float> parse_float_prefix(std::string_view text, std::size_t* used = nullptr);

}  // namespace kvr
