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
#include <functional>
#include <map>
#include <new>
#include <string_view>

#include "script/class.h"
#include "script/script_value.h"

class Archive;

namespace kvr {

class ScriptValueSerializer;

namespace keyed_nodes {

// Freed map nodes kept for the next block on this thread: a loaded save
// makes and ends one node per key, and the general allocator's path for
// them cost more than the rest of reading a key. At most `kept` nodes
// stay cached; the cache is freed when its thread ends.
void* take(std::size_t bytes);
void give(void* node, std::size_t bytes) noexcept;
inline constexpr std::size_t kept = 16384;

// The map's allocator: single nodes through the cache, anything else (no
// node-based map asks for more) through operator new.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        if (n == 1) return static_cast<T*>(take(sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* pointer, std::size_t n) noexcept {
        if (n == 1)
            give(pointer, sizeof(T));
        else
            ::operator delete(pointer);
    }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace keyed_nodes

class KeyedScriptData : public Class<KeyedScriptData> {
public:
    static constexpr std::uint32_t class_id = 0x3010a6fc;
    static constexpr std::string_view script_name = "KeyedScriptData";
    static void register_members(script::MemberSet& set);  // keyed_script_data_members.cpp

    using Entries = std::map<script::idstring, script::ScriptValue, std::less<script::idstring>,
                             keyed_nodes::Allocator<std::pair<const script::idstring, script::ScriptValue>>>;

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
