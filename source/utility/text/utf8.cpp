#include "utility/text/utf8.h"

namespace kvr {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

char* encode_utf8(std::int32_t code_point, char* out) {
    const auto c = static_cast<std::uint32_t>(code_point);
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

const char* decode_utf8(const char* in, const char* end, std::int32_t& code_point) {
    const auto lead = static_cast<unsigned char>(*in);
    int extra = 0;
    std::int32_t value = 0;
    if (lead < 0x80) {
        code_point = lead;
        return in + 1;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        code_point = replacement_character;
        return in + 1;
    }
    if (end - in <= extra) {
        code_point = replacement_character;
        return in + 1;
    }
    for (int i = 1; i <= extra; ++i) {
        if (!is_continuation(in[i])) {
            code_point = replacement_character;
            return in + 1;
        }
        value = (value << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    }
    code_point = value;
    return in + 1 + extra;
}

bool is_well_formed_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p != end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) continue;
        // The second byte's range depends on the lead (Unicode's table 3-7);
        // the others are any continuation byte.
        int extra = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - p < extra || *p < low || *p > high) return false;
        for (int i = 1; i < extra; ++i) {
            if (!is_continuation(static_cast<char>(p[i]))) return false;
        }
        p += extra;
    }
    return true;
}

std::string wide_to_utf8(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    char buffer[4];
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::int32_t code_point = text[i];
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        result.append(buffer, encode_utf8(code_point, buffer));
    }
    return result;
}

std::string wide_to_utf8(const char16_t* text) { return wide_to_utf8(std::u16string_view(text)); }

std::u16string utf8_to_wide(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    const char* in = text.data();
    const char* end = in + text.size();
    while (in < end) {
        std::int32_t code_point = 0;
        in = decode_utf8(in, end, code_point);
        if (code_point < 0x10000) {
            result.push_back(static_cast<char16_t>(code_point));
        } else if (code_point < 0x110000) {
            code_point -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(replacement_character));
        }
    }
    return result;
}

}  // namespace kvr
