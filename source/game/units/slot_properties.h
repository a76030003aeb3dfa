// The unit manager's bookkeeping in a unit's property table: slot number,
// slot-list neighbours, filing time and list indices (numbers in
// unit_manager.h). Only the manager and its slots use these.
//
// Entries hold 32 bits, too few for a pointer here, so a neighbour is kept
// as a link handle: a process-wide number given to a unit while it is
// linked into a slot (0 means none). Main thread only.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace kvr {
class Unit;
}  // namespace kvr

namespace unit_properties {

using kvr::Unit;

std::optional<std::int32_t> get_int(const Unit* unit, std::int32_t number);
void set_int(Unit* unit, std::int32_t number, std::int32_t value);
void reset(Unit* unit, std::int32_t number);
bool has(const Unit* unit, std::int32_t number);

// Neighbour references through link handles.
Unit* get_unit(const Unit* unit, std::int32_t number);
void set_unit(Unit* unit, std::int32_t number, Unit* value);
// The unit's link handle, made on first use; release frees it (after the
// unit has left its slot list, so nobody names it any more).
std::uint32_t link_handle(Unit* unit);
void release_link_handle(Unit* unit);
// Handles in use (for tests).
std::size_t live_link_handles();

inline float get_float(const Unit* unit, std::int32_t number) {
    return std::bit_cast<float>(get_int(unit, number).value_or(0));
}
inline void set_float(Unit* unit, std::int32_t number, float value) {
    set_int(unit, number, std::bit_cast<std::int32_t>(value));
}

// -1 when not filed.
inline std::int32_t slot_of(const Unit* unit) { return get_int(unit, 0).value_or(-1); }

}  // namespace unit_properties
