#include "utility/text/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "utility/text/ascii.h"

namespace kvr {

namespace {

// Bounds that keep the buffers small; beyond them the digits are noise.
constexpr int max_significant = 120;
constexpr int max_decimals = 1000;

std::string special_text(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    return value < 0 ? "-inf" : "inf";
}

// "1.2500" -> "1.25", "3.000" -> "3"; texts without a point stay.
void strip_trailing_zeros(std::string& digits) {
    if (digits.find('.') == std::string::npos) return;
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
}

std::string chars(double value, std::chars_format form, int precision) {
    // Fixed notation of a double needs up to 309 integer digits.
    std::string text(340 + static_cast<std::size_t>(precision), '\0');
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, form, precision);
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}


bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string format_general(double value, int precision) {
    if (!std::isfinite(value)) return special_text(value);
    const int p = std::clamp(precision, 1, max_significant);
    std::string text = chars(value, std::chars_format::scientific, p - 1);
    const std::size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    if (exponent >= -4 && exponent < p) {
        std::string fixed = chars(value, std::chars_format::fixed, p - 1 - exponent);
        strip_trailing_zeros(fixed);
        return fixed;
    }
    std::string mantissa = text.substr(0, e);
    strip_trailing_zeros(mantissa);
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return mantissa + (exponent < 0 ? "e-" : "e+") + digits;
}

std::string format_fixed(double value, int precision) {
    if (!std::isfinite(value)) return special_text(value);
    return chars(value, std::chars_format::fixed, std::clamp(precision, 0, max_decimals));
}

std::optional<float> parse_float_prefix(std::string_view text, std::size_t* used) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t number_start = i;

    // Decimal magnitude of the first significant digit, to tell an overflow
    // from an underflow when the value leaves the float range.
    long magnitude = 0;
    bool seen_digit = false;
    bool seen_significant = false;
    while (i < text.size() && is_ascii_digit(text[i])) {
        seen_digit = true;
        if (seen_significant) ++magnitude;
        if (text[i] != '0') seen_significant = true;
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_ascii_digit(text[i])) {
            seen_digit = true;
            if (!seen_significant) {
                --magnitude;
                if (text[i] != '0') seen_significant = true;
            }
            ++i;
        }
    }
    if (!seen_digit) return std::nullopt;
    std::size_t number_end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negative_exponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative_exponent = text[j++] == '-';
        if (j < text.size() && is_ascii_digit(text[j])) {
            long exponent = 0;
            while (j < text.size() && is_ascii_digit(text[j])) {
                exponent = std::min(exponent * 10 + (text[j] - '0'), 100'000'000L);
                ++j;
            }
            magnitude += negative_exponent ? -exponent : exponent;
            number_end = j;
        }
    }
    if (used) *used = number_end;

    float value = 0.0f;
    const char* first = text.data() + number_start;
    const auto result = std::from_chars(first, text.data() + number_end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value = seen_significant && magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    return negative ? -value : value;
}

}  // namespace kvr
