#include "utility/files/path.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "utility/text/ascii.h"

namespace kvr {

namespace {

std::size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }

// Eight bytes at a time (byte i of the text in bits 8i to 8i+7).
constexpr std::uint64_t each_byte = 0x0101010101010101ULL;
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7FULL;

// 0x80 in each byte of word that is zero, 0 in the others (exactly: no
// borrow runs from one byte into the next).
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
    return ~(((word & low_bits) + low_bits) | word | low_bits);
}

constexpr std::uint64_t bytes_equal_to(std::uint64_t word, char c) {
    return zero_bytes(word ^ (each_byte * static_cast<unsigned char>(c)));
}

// 0x80 in each byte from 'A' to 'Z'.
constexpr std::uint64_t upper_bytes(std::uint64_t word) {
    const std::uint64_t low = word & low_bits;
    const std::uint64_t from_a = low + each_byte * (0x80 - 'A');
    const std::uint64_t past_z = low + each_byte * (0x80 - 'Z' - 1);
    return from_a & ~past_z & ~word & high_bits;
}

// A-Z as a-z; bytes from 0x80 up stay (the sums stay within each byte).
constexpr std::uint64_t lower_bytes(std::uint64_t word) { return word | (upper_bytes(word) >> 2); }

constexpr bool bytes_in_text_order = std::endian::native == std::endian::little;

// Whether a word of the text holds what normal form lacks: '/', A-Z, or a
// '\\' after a '\\' (after_backslash: the byte before the word was one).
constexpr bool breaks_normal_form(std::uint64_t word, bool after_backslash) {
    const std::uint64_t backslashes = bytes_equal_to(word, '\\');
    return (bytes_equal_to(word, '/') | upper_bytes(word) |
            (backslashes & ((backslashes << 8) | (after_backslash ? 0x80 : 0)))) != 0;
}

}  // namespace

std::string normalize_path(const std::string& path, bool with_trailing_separator,
                           bool keep_leading_separator) {
    std::string result;
    normalize_path_into(result, path, with_trailing_separator, keep_leading_separator);
    return result;
}

bool is_normalized_path(std::string_view path) {
    const std::size_t size = path.size();
    if (size == 0) return true;
    const char* const in = path.data();
    if (in[0] == '\\' || in[size - 1] == '\\') return false;
    if (!bytes_in_text_order || size < 8) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = in[i];
            if (c == '/' || is_ascii_upper(c) || (c == '\\' && in[i + 1] == '\\')) return false;
        }
        return true;
    }
    std::size_t i = 0;
    bool after_backslash = false;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (breaks_normal_form(word, after_backslash)) return false;
        after_backslash = in[i + 7] == '\\';
    }
    if (i == size) return true;
    // The last eight bytes, overlapping those read: the byte before each new
    // one is in the word.
    std::uint64_t word;
    std::memcpy(&word, in + size - 8, 8);
    return !breaks_normal_form(word, false);
}

void normalize_path_into(std::string& result, const std::string& path, bool with_trailing_separator,
                         bool keep_leading_separator) {
    if (is_normalized_path(path)) {
        result.assign(path);
        if (with_trailing_separator && !path.empty()) result += '\\';
        return;
    }
    // Read through locals: a write through char* could alias path's own
    // members and make the compiler load them again for every byte.
    const char* const in = path.data();
    const std::size_t size = path.size();
    // Written in place: the result is never longer than the path plus one,
    // and the last word written may reach seven bytes past the path.
    result.resize(size + 8);
    char* const out = result.data();
    std::size_t length = 0;
    std::size_t i = 0;
    // A leading run of separators leaves one, or none unless kept.
    if (size > 0 && is_path_separator(in[0])) {
        if (keep_leading_separator) out[length++] = '\\';
        while (i < size && is_path_separator(in[i])) ++i;
    }
    // A separator after a separator goes.
    bool previous_was_separator = false;
    while (i < size) {
        // Up to eight bytes at a time, folded and written at once, unless
        // a separator goes among them. The word has zeros past the text's
        // end; the string holds room for them.
        const std::size_t count = std::min<std::size_t>(8, size - i);
        if constexpr (bytes_in_text_order) {
            std::uint64_t word = 0;
            if (count == 8)
                std::memcpy(&word, in + i, 8);
            else
                std::memcpy(&word, in + i, count);
            const std::uint64_t slashes = bytes_equal_to(word, '/');
            const std::uint64_t separators = slashes | bytes_equal_to(word, '\\');
            const std::uint64_t after_separator = (separators << 8) | (previous_was_separator ? 0x80 : 0);
            if ((separators & after_separator) == 0) {
                word = lower_bytes(word) ^ ((slashes >> 7) * static_cast<unsigned char>('/' ^ '\\'));
                std::memcpy(out + length, &word, 8);
                length += count;
                i += count;
                previous_was_separator = ((separators >> (8 * count - 1)) & 1) != 0;
                continue;
            }
        }
        for (const std::size_t end = i + count; i < end; ++i) {
            const char c = in[i];
            if (is_path_separator(c)) {
                if (!previous_was_separator) out[length++] = '\\';
                previous_was_separator = true;
                continue;
            }
            previous_was_separator = false;
            out[length++] = ascii_lower(c);
        }
    }
    if (length > 0) {
        const bool ends_in_separator = is_path_separator(in[size - 1]);
        if (ends_in_separator && !with_trailing_separator && out[length - 1] == '\\') {
            --length;
        } else if (!ends_in_separator && with_trailing_separator) {
            out[length++] = '\\';
        }
    }
    result.resize(length);
}

std::string path_directory(const std::string& path) {
    const std::size_t at = last_separator(path);
    return at == std::string::npos ? path : path.substr(0, at + 1);
}

std::string path_file_name(const std::string& path) {
    const std::size_t at = last_separator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string join_path(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (is_path_separator(directory.back())) return directory + name;
    return directory + '\\' + name;
}

std::string remove_extension(const std::string& text) {
    const std::size_t at = text.rfind('.');
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string path_extension(const std::string& text) {
    const std::size_t at = text.rfind('.');
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

void split_string(std::vector<std::string>& pieces, const std::string& text, const std::string& separator,
                  bool keep_empty) {
    // An empty separator would match at the same place for ever.
    if (separator.empty()) {
        if (!text.empty() || keep_empty) pieces.push_back(text);
        return;
    }
    std::size_t position = 0;
    for (;;) {
        const std::size_t found = text.find(separator, position);
        const std::size_t end = found == std::string::npos ? text.size() : found;
        if (position < end || (keep_empty && position <= text.size())) {
            pieces.push_back(text.substr(position, end - position));
        }
        if (found == std::string::npos) return;
        position = found + separator.size();
    }
}

int find_name_index(const std::string& text, const char* const* table, int count) {
    for (int i = 0; i < count; ++i) {
        if (table[i] != nullptr && std::string_view(table[i]) == text) return i;
    }
    return -1;
}

int find_id_index(std::int32_t id, const std::int32_t* table, int count) {
    for (int i = 0; i < count; ++i) {
        if (table[i] == id) return i;
    }
    return -1;
}

}  // namespace kvr
