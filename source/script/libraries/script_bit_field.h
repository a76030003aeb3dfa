// A set of 32 numbered flags for scripts, and its iterator over the set
// flags in ascending order.
//
// Scripts make bit fields with the Containers library's "Bitfield". Every
// flag index a script gives is truncated to an integer and taken modulo 32
// (its low five bits): 32 names flag 0, -1 flag 31. "size" answers 4 (the
// bytes of the mask), not 32. Bit fields are not in an instance list and
// are not emptied at level loads.
//
// Failures: only the binding's (a NaN index is no integer). Main thread
// only.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/class.h"

namespace kvr::script {

class ScriptBitFieldIterator;

class ScriptBitField : public Class<ScriptBitField> {
public:
    static constexpr std::uint32_t class_id = 0x6ae4559c;
    static constexpr std::string_view script_name = "ScriptBitField";
    static void register_members(MemberSet& set);

    ScriptBitField(std::uint32_t bits, bool script_owned) : bits_(bits), script_owned_(script_owned) {}
    // The flag of each value's index set.
    ScriptBitField(const ArgumentList& indices, bool script_owned);
    void on_unregistered() override;

    // Script members.
    bool state(float index) const { return (bits_ & flag_bit(index)) != 0; }
    void set_state(float index, bool on);
    int size() const { return 4; }
    ScriptBitField* copy() const { return new ScriptBitField(bits_, true); }
    ScriptBitFieldIterator* iterator();

    std::uint32_t bits() const { return bits_; }
    bool script_owned() const { return script_owned_; }

    static std::uint32_t bit(int index) {
        return std::uint32_t{1} << (static_cast<std::uint32_t>(index) & 31u);
    }
    // The bit of a script's index: its whole part modulo 32, also past the
    // 32-bit range (3e9 names flag 0), where an integer would saturate.
    static std::uint32_t flag_bit(float index);

private:
    std::uint32_t bits_;
    bool script_owned_;
};

class ScriptBitFieldIterator : public Class<ScriptBitFieldIterator> {
public:
    static constexpr std::uint32_t class_id = 0xa11bbd53;
    static constexpr std::string_view script_name = "ScriptBitFieldIterator";
    static void register_members(MemberSet& set);

    explicit ScriptBitFieldIterator(ScriptBitField& field) : field_(field.make_value()) {}
    void on_unregistered() override { delete this; }

    // The lowest set flag at or above the position, which then moves past
    // it; void when there is none (the position stays) or the field is gone.
    ScriptValue next();

private:
    ScriptValue field_;  // keeps a script-owned field alive
    std::int32_t position_ = 0;
};

}  // namespace kvr::script
