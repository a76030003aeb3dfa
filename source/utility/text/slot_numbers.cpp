#include "utility/text/slot_numbers.h"

#include <string>

#include "utility/system/error.h"
#include "utility/text/number_reader.h"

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
            const std::string_view piece = text.substr(at, end - at);
            const NumberReading<std::int64_t> n = read_int64_number(piece);
            if (!n)
                throw ErrorWithCStack("[SlotMask] Slot number \"" + std::string(piece) + "\" " +
                                      number_fault_text(n, NumberRange<std::int64_t>{}) + " in \"" +
                                      std::string(text) + "\"");
            if (n.value < 0 || n.value >= slot_count)
                throw ErrorWithCStack("[SlotMask] Slot number " + std::to_string(n.value) +
                                      " is not one of the slots 0 to 63 in \"" + std::string(text) + "\"");
            bits |= std::uint64_t{1} << n.value;
        }
        at = end + 1;
    }
    return any_piece ? bits : fallback;
}

}  // namespace kvr
