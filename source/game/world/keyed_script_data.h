// Keyed script data: the map from names to script values through which
// scripts carry their own state into a save game and back. Each saved unit
// has one (its extensions' "save" and "load" members fill and read it) and
// the save stream has one (the main script's "save" and "load" functions).
//
// Scripts "save" a value under a key only when the process's serializer can
// write it (script_value_serializer.h), nested values included; anything
// else (a container that holds itself, a deleted object, a value of no
// saved kind) is left out, said at the script's line and kept in refused(),
// so that the save it was meant for answers false. "load" answers the stored value, or the
// fallback (void when left out) for an absent key; a stored void stays void.
//
// Ownership: native code owns the data it makes; data made for scripts
// (script_owned) deletes itself when the last script value goes. Stored
// values hold their references. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "script/class.h"
#include "script/script_value.h"

class Archive;

namespace kvr {

class ScriptValueSerializer;

// The entries of keyed script data, in key order, in one array. A loaded
// save appends its keys in the order they were written, which is key order:
// one array grows once, where a tree made, balanced and freed a node per
// key. Keys that come out of order (scripts saving as they go, a file
// written by another process) are appended too and merged in, the last
// value of a key kept, before the entries are next looked at. Iterators and
// references last until the entries next change.
class KeyedEntries {
public:
    using value_type = std::pair<script::idstring, script::ScriptValue>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() { return ordered().begin(); }
    iterator end() { return ordered().end(); }
    const_iterator begin() const { return ordered().begin(); }
    const_iterator end() const { return ordered().end(); }
    std::size_t size() const { return ordered().size(); }
    bool empty() const { return items_.empty(); }

    iterator find(script::idstring key);
    const_iterator find(script::idstring key) const;
    std::size_t count(script::idstring key) const { return find(key) == end() ? 0 : 1; }
    // The key's value, void when it is new.
    script::ScriptValue& operator[](script::idstring key);
    // Sets the key's value.
    void assign(script::idstring key, script::ScriptValue value);
    void reserve(std::size_t count) { items_.reserve(count); }

private:
    std::vector<value_type>& ordered() const;

    // The first `sorted_` in key order, one entry a key; then the entries
    // appended out of order, merged in by ordered().
    mutable std::vector<value_type> items_;
    mutable std::size_t sorted_ = 0;
};

class KeyedScriptData : public Class<KeyedScriptData> {
public:
    static constexpr std::uint32_t class_id = 0x3010a6fc;
    static constexpr std::string_view script_name = "KeyedScriptData";
    static void register_members(script::MemberSet& set);  // keyed_script_data_members.cpp

    using Entries = KeyedEntries;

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
    // The values save left out, "under \"key\": why", in order.
    const std::vector<std::string>& refused() const { return refused_; }

    // The block: u16 count, then each key (as the serializer writes names)
    // and its value, in key order. More than max_written entries have no
    // count: write throws kvr::ErrorWithCStack "[Save] ..." and writes
    // nothing. Reading replaces entries of the keys read; failures as the
    // serializer's.
    static constexpr std::size_t max_written = 0xffff;
    void write(Archive& archive, ScriptValueSerializer& serializer) const;
    void read(Archive& archive, ScriptValueSerializer& serializer);

private:
    Entries entries_;
    std::vector<std::string> refused_;
    bool script_owned_;
};

// What a save would lose of the value: "a vector that holds itself", "a
// deleted object", containers nested past the serializer's depth; empty
// when it keeps the value whole. Each container is walked once.
std::string unsaved_part(const script::ScriptValue& value);

}  // namespace kvr
