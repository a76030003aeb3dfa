#include "utility/math/color.h"

#include <array>
#include <cstddef>

#include "utility/text/ascii.h"
#include "utility/text/c_number.h"

namespace kvr {

namespace {

float clamped(float c) {
    if (c < 0.0f) return 0.0f;
    if (c > 1.0f) return 1.0f;
    return c;
}

std::uint32_t to_byte(float c) {
    const float value = clamped(c);
    // NaN survives clamping; converting it to an integer is undefined.
    return value >= 0.0f ? static_cast<std::uint32_t>(value * 255.0f) : 0u;
}


Color hex_color(std::string_view text) {
    // No digits read as 0.
    const std::uint32_t v = read_c_hex(text).value;
    Color color;
    if (text.size() > 5) {
        constexpr float byte_scale = 0.003921569f;
        color.r = static_cast<float>((v >> 16) & 0xff) * byte_scale;
        color.g = static_cast<float>((v >> 8) & 0xff) * byte_scale;
        color.b = static_cast<float>(v & 0xff) * byte_scale;
        if (text.size() >= 8) color.a = static_cast<float>((v >> 24) & 0xff) * byte_scale;
    } else {
        constexpr float digit_scale = 0.06666667f;
        color.r = static_cast<float>((v >> 8) & 0xf) * digit_scale;
        color.g = static_cast<float>((v >> 4) & 0xf) * digit_scale;
        color.b = static_cast<float>(v & 0xf) * digit_scale;
        if (text.size() >= 4) color.a = static_cast<float>((v >> 12) & 0xf) * digit_scale;
    }
    return color;
}

// Up to four numbers, as "%f %f %f %f" reads them.
Color number_color(std::string_view text) {
    const bool unit_scale = text.find('.') != std::string_view::npos;
    const float full = unit_scale ? 1.0f : 255.0f;
    std::array<float, 4> values{full, full, full, full};
    std::size_t count = 0;
    std::size_t position = 0;
    while (count < values.size()) {
        const CFloat number = read_c_float(text.substr(position));
        if (number.length == 0) break;
        values[count++] = number.value;
        position += number.length;
    }
    if (!unit_scale) {
        for (float& value : values) value /= 255.0f;
    }
    if (count == 4) return Color{values[1], values[2], values[3], values[0]};
    return Color{values[0], values[1], values[2], 1.0f};
}

struct NamedColor {
    std::string_view name;
    Color color;
};
constexpr NamedColor named_colors[] = {
    {"black", {0, 0, 0, 1}},  {"red", {1, 0, 0, 1}},    {"green", {0, 1, 0, 1}}, {"blue", {0, 0, 1, 1}},
    {"yellow", {1, 1, 0, 1}}, {"purple", {1, 0, 1, 1}}, {"cyan", {0, 1, 1, 1}},  {"white", {1, 1, 1, 1}},
};

}  // namespace

void Color::clamp() {
    r = clamped(r);
    g = clamped(g);
    b = clamped(b);
    a = clamped(a);
}

std::uint32_t Color::to_argb() const {
    return (to_byte(a) << 24) | (to_byte(r) << 16) | (to_byte(g) << 8) | to_byte(b);
}

Color Color::from_argb(std::uint32_t argb) {
    auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xff) / 255.0f; };
    return Color{channel(16), channel(8), channel(0), channel(24)};
}

Color parse_color_text(std::string_view text, bool accept_names) {
    // The text ends at a zero byte, as the C text it came from did.
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    if (accept_names) {
        for (const NamedColor& named : named_colors) {
            if (text == named.name) return named.color;
        }
    }
    for (const char c : text) {
        if (is_ascii_blank(c)) return number_color(text);
    }
    return hex_color(text);
}

}  // namespace kvr
