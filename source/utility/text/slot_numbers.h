// Texts of slot numbers: the unit manager's 64 slots written as decimal
// numbers separated by blanks ("2 5 63"), read into 64 bits (bit n is slot
// n). Shared by the slot masks of the physics queries and by readers below
// them (animation keys).
//
// Pure function; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvr {

// Each piece between blanks must be wholly a whole number; empty pieces
// are skipped; a text without any piece gives the fallback. Throws
// kvr::ErrorWithCStack "[SlotMask] Slot number <n> is not one of the slots 0
// to 63 in "<text>"" for a number outside 0 to 63, and "[SlotMask] Slot
// number "<piece>" is not wholly a number in "<text>"" (or what else is
// wrong with it) for a piece that is no whole number.
std::uint64_t parse_slot_numbers(std::string_view text, std::uint64_t fallback);

}  // namespace kvr
