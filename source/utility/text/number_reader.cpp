#include "utility/text/number_reader.h"

#include <algorithm>
#include <cmath>

#include "utility/text/c_number.h"
#include "utility/text/number_text.h"

namespace kvr {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The number the text wholly holds, finite, before any range.
NumberReading<double> read_whole(std::string_view text) {
    // A zero byte would end the C reader early and pass what follows it.
    if (text.find('\0') != std::string_view::npos) return {0.0, NumberFault::trailing_text};
    const CNumber number = read_c_double(text);
    if (number.length == 0) return {0.0, NumberFault::no_number};
    for (std::size_t i = number.length; i < text.size(); ++i) {
        if (!is_blank(text[i])) return {0.0, NumberFault::trailing_text};
    }
    if (!std::isfinite(number.value)) return {0.0, NumberFault::not_finite};
    return {number.value, NumberFault::none};
}

template <typename T>
NumberReading<T> read_whole_integer(std::string_view text, NumberRange<T> range) {
    const NumberReading<double> whole = read_whole(text);
    if (!whole) return {T{}, whole.fault};
    if (std::trunc(whole.value) != whole.value) return {T{}, NumberFault::not_whole};
    // Compared as doubles: the ends of a 64-bit range round to powers of two,
    // and a value at 2^63 must not reach the cast below.
    if (whole.value < static_cast<double>(range.min) || whole.value > static_cast<double>(range.max) ||
        whole.value >= 9223372036854775808.0) {
        return {T{}, NumberFault::out_of_range};
    }
    const T value = static_cast<T>(whole.value);
    if (value < range.min || value > range.max) return {T{}, NumberFault::out_of_range};
    return {value, NumberFault::none};
}

}  // namespace

NumberReading<double> read_number(std::string_view text, NumberRange<double> range) {
    NumberReading<double> reading = read_whole(text);
    if (reading && (reading.value < range.min || reading.value > range.max)) reading.fault = NumberFault::out_of_range;
    return reading;
}

NumberReading<float> read_float_number(std::string_view text, NumberRange<float> range) {
    const NumberReading<double> whole = read_whole(text);
    if (!whole) return {0.0f, whole.fault};
    const float value = static_cast<float>(read_c_float(text).value);
    if (!std::isfinite(value)) return {0.0f, NumberFault::not_finite};
    if (value < range.min || value > range.max) return {0.0f, NumberFault::out_of_range};
    return {value, NumberFault::none};
}

NumberReading<std::int32_t> read_int32_number(std::string_view text, NumberRange<std::int32_t> range) {
    return read_whole_integer(text, range);
}

NumberReading<std::int64_t> read_int64_number(std::string_view text, NumberRange<std::int64_t> range) {
    return read_whole_integer(text, range);
}

NumberReading<std::uint32_t> read_hex32_number(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return {0, NumberFault::trailing_text};
    const CHex hex = read_c_hex(text);
    if (hex.length == 0) return {0, NumberFault::no_number};
    for (std::size_t i = hex.length; i < text.size(); ++i) {
        if (!is_blank(text[i])) return {0, NumberFault::trailing_text};
    }
    // The digits without sign, prefix and leading zeros: at most eight.
    std::string_view digits = text.substr(0, hex.length);
    digits.remove_prefix(std::min(digits.size(), digits.find_first_not_of(" \t\n\v\f\r")));
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || negative) digits.remove_prefix(1);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    digits.remove_prefix(std::min(digits.size(), digits.find_first_not_of('0')));
    if (digits.size() > 8 || (negative && !digits.empty())) return {0, NumberFault::out_of_range};
    return {hex.value, NumberFault::none};
}

namespace {

// The words of the text apart by white space, each read by `read_one`;
// all or nothing.
template <typename T, typename ReadOne>
NumberFault read_list(std::string_view text, T* out, std::size_t most, std::size_t& count, ReadOne read_one) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    T read[most_listed] = {};
    most = std::min(most, most_listed);
    count = 0;
    for (;;) {
        const std::size_t start = text.find_first_not_of(blanks);
        if (start == std::string_view::npos) break;
        if (count == most) return NumberFault::trailing_text;
        text.remove_prefix(start);
        const std::size_t end = std::min(text.find_first_of(blanks), text.size());
        const NumberReading<T> reading = read_one(text.substr(0, end));
        if (!reading) {
            count = 0;
            return reading.fault;
        }
        read[count++] = reading.value;
        text.remove_prefix(end);
    }
    if (count == 0) return NumberFault::no_number;
    std::copy(read, read + count, out);
    return NumberFault::none;
}

}  // namespace

NumberFault read_float_list(std::string_view text, float* out, std::size_t most, std::size_t& count) {
    return read_list(text, out, most, count, [](std::string_view word) { return read_float_number(word); });
}

NumberFault read_int32_list(std::string_view text, std::int32_t* out, std::size_t most, std::size_t& count,
                            NumberRange<std::int32_t> range) {
    return read_list(text, out, most, count,
                     [range](std::string_view word) { return read_int32_number(word, range); });
}

std::string float_list_fault_text(std::size_t most) {
    return most <= 1 ? "is not a finite number" : "is not 1 to " + std::to_string(most) + " finite numbers";
}

std::string number_fault_text(NumberFault fault, double min, double max) {
    switch (fault) {
        case NumberFault::none: return {};
        case NumberFault::no_number: return "is not a number";
        case NumberFault::trailing_text: return "is not wholly a number";
        case NumberFault::not_finite: return "is not a finite number";
        case NumberFault::not_whole: return "is not a whole number";
        case NumberFault::out_of_range: break;
    }
    // Only the ends a field sets are named; the ends of a type are no news.
    const bool low = min > -1e300 && min != static_cast<double>(std::numeric_limits<std::int64_t>::lowest()) &&
                     min != static_cast<double>(std::numeric_limits<std::int32_t>::lowest()) &&
                     min != static_cast<double>(std::numeric_limits<float>::lowest());
    const bool high = max < 1e300 && max != static_cast<double>(std::numeric_limits<std::int64_t>::max()) &&
                      max != static_cast<double>(std::numeric_limits<std::int32_t>::max()) &&
                      max != static_cast<double>(std::numeric_limits<float>::max());
    if (low && high) return "is outside " + format_general(min, 9) + " to " + format_general(max, 9);
    if (low) return "is below " + format_general(min, 9);
    if (high) return "is above " + format_general(max, 9);
    return "is out of range";
}

}  // namespace kvr
