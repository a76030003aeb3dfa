#include "utility/text/slot_numbers.h"

#include <string>

#include "utility/system/error.h"
#include "utility/text/c_number.h"

namespace kvr {

std::uint64_t parse_slot_numbers(std::string_view text, std::uint64_t fallback) {
    constexpr std::int32_t slot_count = 64;
    std::uint64_t bits = 0;
    bool any_piece = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) {
            any_piece = true;
            const std::int32_t n = c_atoi(text.substr(at, end - at));
            if (n < 0 || n >= slot_count)
                throw ErrorWithCStack("[SlotMask] Slot number " + std::to_string(n) +
                                      " is not one of the slots 0 to 63 in \"" + std::string(text) + "\"");
            bits |= std::uint64_t{1} << n;
        }
        at = end + 1;
    }
    return any_piece ? bits : fallback;
}

}  // namespace kvr
