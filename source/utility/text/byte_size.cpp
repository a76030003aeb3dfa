#include "utility/text/byte_size.h"

#include <array>
#include <cstdio>

namespace kvr {

namespace {

struct Unit {
    std::int64_t divisor;
    const char* name;
};

constexpr std::array<Unit, 4> units{{{1'000'000'000, "GB"}, {1'000'000, "MB"}, {1'000, "KB"}, {1, " B"}}};

}  // namespace

std::string format_byte_size(std::int64_t value, std::int32_t min_divisor, std::int32_t max_divisor) {
    const Unit* unit = nullptr;
    for (std::size_t i = 0; i < units.size() && unit == nullptr; ++i) {
        const std::int64_t d = units[i].divisor;
        if (d > max_divisor) continue;
        const bool next_below_min = i + 1 < units.size() && units[i + 1].divisor < min_divisor;
        if (value >= d || d == 1 || next_below_min) unit = &units[i];
    }
    if (unit == nullptr) return {};

    const std::int64_t d = unit->divisor;
    float q = static_cast<float>(value) / static_cast<float>(d);
    if (q > 100) q = static_cast<float>(value / d);  // the fraction is dropped, not rounded
    const int decimals = (d == 1 || q >= 100) ? 0 : q >= 10 ? 1 : 2;

    char number[64];
    std::snprintf(number, sizeof number, "%.*f", decimals, static_cast<double>(q));
    std::string text = q >= 100 ? "" : q >= 10 ? " " : "  ";
    text += number;
    text += decimals == 0 ? "    " : decimals == 1 ? "  " : " ";
    text += unit->name;
    return text;
}

}  // namespace kvr
