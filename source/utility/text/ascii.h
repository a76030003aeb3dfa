// ASCII letter case and character classes for names, paths and data-file words.
//
// Only A-Z and a-z are letters here; every other byte, those from 0x80 up
// (UTF-8 sequences) included, passes unchanged, so results never depend on
// the C locale or on whether char is signed.
//
// Pure functions; any thread may call them.
#pragma once

#include <string>

namespace kvr {

constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Space, tab, carriage return or line feed.
constexpr bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with A-Z turned to a-z.
inline std::string ascii_lower(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

// The text with a-z turned to A-Z.
inline std::string ascii_upper(std::string text) {
    for (char& c : text) c = ascii_upper(c);
    return text;
}

}  // namespace kvr
