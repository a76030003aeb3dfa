// Positions in 16-bit units over UTF-8 texts, as script strings count
// them. Texts of ASCII bytes only are handled without decoding.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::script {

std::int32_t unit_count(const std::string& text);

// `count` units from unit `start` (start within 0..length); a negative
// count or one past the end takes the rest.
std::string unit_substring(const std::string& text, std::int32_t start, std::int32_t count);

// The unit position of the first occurrence of `part`, or -1.
std::int32_t unit_index(const std::string& text, const std::string& part);

}  // namespace kvr::script
