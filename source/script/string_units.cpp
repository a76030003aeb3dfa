#include "script/string_units.h"

#include <algorithm>
#include <limits>

#include "utility/text/utf8.h"

namespace kvr::script {

namespace {

bool is_ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::int32_t clamp_size(std::size_t size) {
    return static_cast<std::int32_t>(std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t unit_count(const std::string& text) {
    if (is_ascii(text)) return clamp_size(text.size());
    return clamp_size(utf8_to_wide(text).size());
}

std::string unit_substring(const std::string& text, std::int32_t start, std::int32_t count) {
    const auto first = static_cast<std::size_t>(start);
    const std::size_t length = count < 0 ? std::string::npos : static_cast<std::size_t>(count);
    if (is_ascii(text)) return text.substr(first, length);
    return wide_to_utf8(utf8_to_wide(text).substr(first, length));
}

std::int32_t unit_index(const std::string& text, const std::string& part) {
    if (is_ascii(text) && is_ascii(part)) {
        const std::size_t at = text.find(part);
        return at == std::string::npos ? -1 : clamp_size(at);
    }
    const std::size_t at = utf8_to_wide(text).find(utf8_to_wide(part));
    return at == std::u16string::npos ? -1 : clamp_size(at);
}

}  // namespace kvr::script
