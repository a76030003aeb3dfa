// Sets of the unit manager's 64 slots.
//
// SlotMask is a plain 64-bit value: word 0 holds slots 0 to 31 (bit n is
// slot n), word 1 slots 32 to 63. Native code passes it by value; scripts
// hold it as values of ClassSlotMask ("<SlotMask>"), which they build with
// World.make_slot_mask, combine with + and - and print as "[3 5]".
//
// Slot numbers are 0 to 63. A number outside them (from a script number, a
// vector element or a text piece) is an error, never a bit past the mask:
// the script paths throw script::TSError and parse throws
// kvr::ErrorWithCStack, both "[SlotMask] Slot number <n> is not one of the
// slots 0 to 63". A script vector that holds itself throws
// "[SlotMask] A vector holds itself"; vectors nested deeper than 64 levels,
// or more than 2^20 vectors, throw the refusals of script::ScriptValueWalk
// ("[SlotMask] The values nest deeper than 64 levels"). A vector reached
// through two parents is read once.
//
// The script class's store is process-wide, made on first use and never
// destroyed; freed entries are reused. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/script_value.h"
#include "script/stored_class.h"

namespace kvr {

struct SlotMask {
    std::uint32_t word0 = 0;  // slots 0 to 31
    std::uint32_t word1 = 0;  // slots 32 to 63

    static constexpr std::int32_t slot_count = 64;

    static constexpr SlotMask all() { return {0xffffffffu, 0xffffffffu}; }
    static constexpr SlotMask none() { return {0u, 0u}; }

    // n must be 0 to 63.
    bool test(std::int32_t n) const { return ((n < 32 ? word0 : word1) >> (n & 31)) & 1u; }
    void set(std::int32_t n) { (n < 32 ? word0 : word1) |= 1u << (n & 31); }
    void clear(std::int32_t n) { (n < 32 ? word0 : word1) &= ~(1u << (n & 31)); }
    bool any() const { return (word0 | word1) != 0; }

    // The slot numbers separated by blanks (empty pieces skipped), each
    // wholly a whole number from 0 to 63 (else it throws, see
    // utility/text/slot_numbers.h); no piece at all gives the default.
    static SlotMask parse(std::string_view text, SlotMask fallback);
    // The bits of a run of script values: an empty run is every slot;
    // otherwise each value adds its bits (see apply_script_value).
    static SlotMask from_script_values(const script::ArgumentList& values);
    // Sets (or, with clear, clears) the bits of one value in target: a
    // script vector's elements in order (nested vectors recurse), all bits
    // of a SlotMask value, or the slot of the value's number truncated
    // toward zero.
    static void apply_script_value(SlotMask& target, const script::ScriptValue& value, bool clear);

    // "[" then the slots in ascending order separated by one blank, then "]".
    std::string to_string() const;

    friend bool operator==(const SlotMask& a, const SlotMask& b) = default;
};

}  // namespace kvr

namespace kvr::script {

class ClassSlotMask final : public StoredClass<SlotMask> {
public:
    static ClassSlotMask& instance();
    static ScriptValue make_value(const SlotMask& mask) { return instance().make_stored(mask); }
    const SlotMask& mask(std::uint32_t payload) { return element(payload); }

    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    ScriptValue add(std::uint32_t payload, ScriptValue right) override;
    ScriptValue subtract(std::uint32_t payload, ScriptValue right) override;
    std::string type_name(std::uint32_t payload) override;
};

// The mask of a SlotMask value; any other value throws TSError
// "Value is not of type <SlotMask>, it is of type " + its type name.
SlotMask to_slot_mask(const ScriptValue& value);
// A new SlotMask value.
ScriptValue from_slot_mask(const SlotMask& mask);

}  // namespace kvr::script
