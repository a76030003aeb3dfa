// Reading numbers from text as the C library does in the "C" locale.
//
// Data files were written against the C library's number readers (`atof`,
// `strtod`, `sscanf` with "%f"), so their texts must read the same whatever
// locale the process runs in: the decimal point is always '.'. These readers
// take the longest prefix that forms a number, exactly as `strtod` does:
// leading white space (space, \t, \n, \v, \f, \r), an optional sign, then a
// decimal number with optional exponent, a hexadecimal number ("0x", digits,
// optional "p" exponent), "inf" / "infinity" or "nan" / "nan(...)", case
// insensitive. Values too large give an infinity of the right sign, values
// too small a zero, as `strtod` does.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvr {

// The value of the number at the start of `text` and the count of bytes it
// took (white space included). No number there: value 0 and length 0.
struct CNumber {
    double value = 0.0;
    std::size_t length = 0;
};

// As `strtod` in the "C" locale. A zero byte ends the text (here and below).
CNumber read_c_double(std::string_view text);

// As `strtof` in the "C" locale (what `sscanf`'s "%f" stores): rounded once,
// straight to float.
struct CFloat {
    float value = 0.0f;
    std::size_t length = 0;
};
CFloat read_c_float(std::string_view text);

// `atof` in the "C" locale: the value of `read_c_double`, 0 when no number.
inline double c_atof(std::string_view text) { return read_c_double(text).value; }

// `atoi` / `atol` where int and long are 32 bits (the platform the data was
// written on): white space, an optional sign, decimal digits; values beyond
// the 32-bit range saturate as `strtol` does. No digits: 0.
std::int32_t c_atoi(std::string_view text);

// What `sscanf` with "%x" stores into an unsigned 32-bit value: white space,
// an optional sign, an optional "0x" (only when a digit follows), then
// hexadecimal digits, read as `strtoul` with a 64-bit long and cut to 32
// bits (a minus negates). `length` 0 means nothing matched: "%x" then stores
// nothing.
struct CHex {
    std::uint32_t value = 0;
    std::size_t length = 0;
};
CHex read_c_hex(std::string_view text);

}  // namespace kvr
