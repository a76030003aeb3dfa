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
#include <string_view>

namespace kvr {

// The value of the number at the start of `text` and the count of bytes it
// took (white space included). No number there: value 0 and length 0.
struct CNumber {
    double value = 0.0;
    std::size_t length = 0;
};

// As `strtod` in the "C" locale. A zero byte ends the text.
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

}  // namespace kvr
