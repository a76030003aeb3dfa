// The one reader of numbers that come from outside: data files, settings,
// console commands, command lines and texts from peers.
//
// The C readers (c_number.h) take the longest prefix that forms a number, so
// "7OO" reads 7, "800x600" reads 800 and "nan" reads a NaN that then spreads
// through physics, sorting and sizes. Here a text is a number only when it is
// wholly one: white space may surround it, nothing else; the number is
// written as the C readers read it, in the "C" locale. It must be finite and
// lie within the range its field allows. Anything else is a fault the caller
// reports (with the file and line it knows) while keeping its default.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kvr {

enum class NumberFault : std::uint8_t {
    none,
    no_number,      // no number at the start ("", "abc")
    trailing_text,  // a number followed by something else ("7OO", "800x600")
    not_finite,     // "nan", "inf", or beyond the type's range ("1e39" for a float)
    not_whole,      // a fraction where a whole number is wanted ("1.5")
    out_of_range,   // finite, but outside the field's range
};

template <typename T>
struct NumberRange {
    T min = std::numeric_limits<T>::lowest();
    T max = std::numeric_limits<T>::max();
};

template <typename T>
struct NumberReading {
    T value{};
    NumberFault fault = NumberFault::no_number;
    explicit operator bool() const { return fault == NumberFault::none; }
};

NumberReading<double> read_number(std::string_view text, NumberRange<double> range = {});
// Rounded once to float; a value beyond the float range is not finite.
NumberReading<float> read_float_number(std::string_view text, NumberRange<float> range = {});
// A whole number ("12", "1e3" and "3.0" are; "1.5" is not) within the range.
NumberReading<std::int32_t> read_int32_number(std::string_view text, NumberRange<std::int32_t> range = {});
NumberReading<std::int64_t> read_int64_number(std::string_view text, NumberRange<std::int64_t> range = {});
// A field of 32 bits written in hexadecimal ("ff8800", "0xFF8800"), wholly:
// white space may surround it, nothing else ("ff00gg" is trailing_text).
// Wider values, and negative ones (which "%x" would take), are
// out_of_range.
NumberReading<std::uint32_t> read_hex32_number(std::string_view text);

// Up to `most` (at most most_listed) numbers apart by white space
// (vectors, colours, ranges): each wholly a finite float, or a whole number
// within the range, at least one. On a fault nothing is stored; else the
// numbers go to `out` and their count to `count`. Too many numbers is
// NumberFault::trailing_text with `count` == `most`.
inline constexpr std::size_t most_listed = 32;
NumberFault read_float_list(std::string_view text, float* out, std::size_t most, std::size_t& count);
NumberFault read_int32_list(std::string_view text, std::int32_t* out, std::size_t most, std::size_t& count,
                            NumberRange<std::int32_t> range = {});
// "is not 1 to <most> finite numbers", for any fault of such a list.
std::string float_list_fault_text(std::size_t most);

// What was wrong, to follow the quoted text in a message: "is not wholly a
// number", "is not a finite number", "is outside 0 to 100", ...
std::string number_fault_text(NumberFault fault, double min, double max);
template <typename T>
std::string number_fault_text(const NumberReading<T>& reading, NumberRange<T> range) {
    return number_fault_text(reading.fault, static_cast<double>(range.min), static_cast<double>(range.max));
}

}  // namespace kvr
