#include "utility/text/c_number.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "utility/text/ascii.h"

namespace kvr {

namespace {

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Case-insensitive prefix test.
bool starts_with_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (ascii_lower(text[i]) != word[i]) return false;
    }
    return true;
}

// Out of range: is the number's magnitude above 1 (overflow) or below (underflow)?
// Counts the integer digits (or the zeros after the point) against the exponent,
// `digit_weight` being the exponent units one digit is worth.
bool magnitude_is_large(std::string_view body, bool hex, char exponent_mark) {
    std::size_t i = 0;
    long long scale = 0;
    const long long digit_weight = hex ? 4 : 1;
    auto digit = [&](char c) { return hex ? is_hex_digit(c) : is_ascii_digit(c); };
    while (i < body.size() && body[i] == '0') ++i;
    long long integer_digits = 0;
    while (i < body.size() && digit(body[i])) { ++integer_digits; ++i; }
    if (integer_digits > 0) {
        scale = integer_digits * digit_weight;
        while (i < body.size() && ascii_lower(body[i]) != exponent_mark) ++i;
    } else {
        if (i < body.size() && body[i] == '.') ++i;
        long long zeros = 0;
        while (i < body.size() && body[i] == '0') { ++zeros; ++i; }
        scale = -zeros * digit_weight;
        while (i < body.size() && ascii_lower(body[i]) != exponent_mark) ++i;
    }
    long long exponent = 0;
    if (i < body.size()) {
        ++i;
        bool negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
        constexpr long long cap = 1'000'000'000;
        while (i < body.size() && is_ascii_digit(body[i])) {
            if (exponent < cap) exponent = exponent * 10 + (body[i] - '0');
            ++i;
        }
        if (negative) exponent = -exponent;
    }
    return scale + exponent > 0;
}

template <typename T>
struct Result {
    T value = 0;
    std::size_t length = 0;
};

template <typename T>
Result<T> read_c_number(std::string_view text) {
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    auto signed_value = [negative](T v) { return negative ? -v : v; };

    if (starts_with_word(rest, "inf")) {
        const std::size_t used = starts_with_word(rest, "infinity") ? 8 : 3;
        return {signed_value(std::numeric_limits<T>::infinity()), i + used};
    }
    if (starts_with_word(rest, "nan")) {
        std::size_t used = 3;
        if (used < rest.size() && rest[used] == '(') {
            std::size_t j = used + 1;
            while (j < rest.size() &&
                   (is_ascii_digit(rest[j]) || is_ascii_lower(ascii_lower(rest[j])) || rest[j] == '_')) {
                ++j;
            }
            if (j < rest.size() && rest[j] == ')') used = j + 1;
        }
        return {signed_value(std::numeric_limits<T>::quiet_NaN()), i + used};
    }

    const bool hex = rest.size() >= 2 && rest[0] == '0' && ascii_lower(rest[1]) == 'x';
    const std::string_view body = hex ? rest.substr(2) : rest;
    const auto format = hex ? std::chars_format::hex : std::chars_format::general;
    // from_chars takes a '-' of its own, but the sign was read above.
    const bool starts_number = !body.empty() && (body[0] == '.' || (hex ? is_hex_digit(body[0]) : is_ascii_digit(body[0])));
    T value = 0;
    const auto [end, error] = starts_number ? std::from_chars(body.data(), body.data() + body.size(), value, format)
                                            : std::from_chars_result{body.data(), std::errc::invalid_argument};
    const std::size_t used = static_cast<std::size_t>(end - body.data());
    if (error == std::errc::invalid_argument) {
        // "0x" without hexadecimal digits reads as the number 0, stopping at the 'x'.
        if (hex) return {signed_value(T(0)), i + 1};
        return {};
    }
    if (error == std::errc::result_out_of_range) {
        value = magnitude_is_large(body.substr(0, used), hex, hex ? 'p' : 'e') ? std::numeric_limits<T>::infinity()
                                                                                : T(0);
    }
    return {signed_value(value), i + (hex ? 2 : 0) + used};
}

}  // namespace

CNumber read_c_double(std::string_view text) {
    const auto result = read_c_number<double>(text);
    return {result.value, result.length};
}

CFloat read_c_float(std::string_view text) {
    const auto result = read_c_number<float>(text);
    return {result.value, result.length};
}

std::int32_t c_atoi(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number so that the 32-bit minimum fits.
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
        value = value * 10 - (text[i] - '0');
        if (value < low) value = low - 1;  // saturated; stays below the range
    }
    if (negative) return value < low ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(value);
    return -value > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                            : static_cast<std::int32_t>(-value);
}

CHex read_c_hex(std::string_view text) {
    auto hex_value = [](char c) {
        if (is_ascii_digit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "0x" counts as a prefix only when a digit follows; "0xg" reads the 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hex_value(text[i + 2]) >= 0) {
        i += 2;
    }
    const std::size_t digits_start = i;
    std::uint64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && hex_value(text[i]) >= 0; ++i) {
        if (value >> 60) saturated = true;
        value = (value << 4) | static_cast<std::uint64_t>(hex_value(text[i]));
    }
    if (i == digits_start) return {};
    if (saturated) value = ~std::uint64_t{0};
    if (negative) value = ~value + 1;
    return {static_cast<std::uint32_t>(value), i};
}

}  // namespace kvr
