// Keyed script data: the map from names to script values through which
// scripts carry their own state into a save game and back. Each saved unit
// has one (its extensions' "save" and "load" members fill and read it) and
// the save stream has one (the main script's "save" and "load" functions).
//
// Scripts "save" a value under a key only when the process's serializer can
// write it (script_value_serializer.h), nested values included; anything
// else is dropped without a word. "load" answers the stored value, or the
// fallback (void when left out) for an absent key; a stored void stays void.
//
// Ownership: native code owns the data it makes; data made for scripts
// (script_owned) deletes itself when the last script value goes. Stored
// values hold their references. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "script/class.h"
#include "script/script_value.h"

class Archive;

namespace kvr {

class ScriptValueSerializer;

class KeyedScriptData : public Class<KeyedScriptData> {
public:
    static constexpr std::uint32_t class_id = 0x3010a6fc;
    static constexpr std::string_view script_name = "KeyedScriptData";
    static void register_members(script::MemberSet& set);  // keyed_script_data_members.cpp

    using Entries = std::map<script::idstring, script::ScriptValue>;

    explicit KeyedScriptData(bool script_owned = false) : script_owned_(script_owned) {}
    KeyedScriptData(const KeyedScriptData&) = delete;
    // Copies the entries (taking references); keeps this object's identity.
    KeyedScriptData& operator=(const KeyedScriptData& other);

    void on_unregistered() override;

    // Script members.
    script::ScriptValue load(script::idstring key, const script::ScriptValue& fallback) const;
    void save(script::idstring key, const script::ScriptValue& value);

    const Entries& entries() const { return entries_; }
    Entries& entries() { return entries_; }
    bool empty() const { return entries_.empty(); }

    // The block: u16 count, then each key (as the serializer writes names)
    // and its value, in key order; at most max_written entries, those after
    // them in key order are not written. Reading replaces entries of the keys
    // read; failures as the serializer's.
    static constexpr std::size_t max_written = 0xffff;
    void write(Archive& archive, ScriptValueSerializer& serializer) const;
    void read(Archive& archive, ScriptValueSerializer& serializer);

private:
    Entries entries_;
    bool script_owned_;
};

}  // namespace kvr
