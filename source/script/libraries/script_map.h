// The scripts' ordered map from values to values, its iterator and the
// items the iterator hands out.
//
// Scripts make maps with the Containers library's "Map"; native code builds
// them to hand structured data to scripts. Calling a map value with a key
// answers what "get" answers. Ownership, the instance list and
// clear_flagged_instances are as for vectors (script_vector.h).
//
// Key order (KeyOrder): values of different classes by class, then each
// class's own order, made total where the class's `less` is not: numbers
// (and the components of vectors and polar values) put NaN after every
// other number and treat all NaNs as one key; values of native objects are
// ordered by identity (their handle, which a stored key keeps for as long
// as it is stored, even after the object is destroyed), so a key never
// changes its place in the tree.
//
// Positions: as for lists (script_list.h), every iterator keeps a Cursor
// that removal of its entry moves on to the next larger key, "clear" moves
// to the end and the map's destruction detaches.
//
// Failures: calling a map value without an argument throws TSError; errors
// of the functions given to "delete_if" and "for_each" pass unchanged.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/objects/instance_list.h"

namespace kvr::script {

class ScriptMapIterator;

// A strict weak order over all script values (see above).
struct KeyOrder {
    bool operator()(const ScriptValue& a, const ScriptValue& b) const;
};

class ScriptMap : public Class<ScriptMap>, public InstanceList<ScriptMap> {
public:
    using Entries = std::map<ScriptValue, ScriptValue, KeyOrder>;

    struct Cursor {
        ScriptMap* map = nullptr;  // null once detached
        Entries::iterator position;
    };

    static constexpr std::uint32_t class_id = 0x04783d13;
    static constexpr std::string_view script_name = "ScriptMap";
    static void register_members(MemberSet& set);
    // Casts to its id convert values, but it answers no class id.
    static constexpr bool answers_class_id = false;

    explicit ScriptMap(bool script_owned) : script_owned_(script_owned) {}
    // The values taken in pairs (key, value), as by insert; an odd last
    // value is ignored.
    ScriptMap(const ArgumentList& values, bool script_owned);
    ScriptMap(const ScriptMap& other, bool script_owned);
    ScriptMap(const ScriptMap& other) : ScriptMap(other, other.script_owned_) {}
    ScriptMap& operator=(const ScriptMap&) = delete;
    ~ScriptMap() override;

    void on_unregistered() override;
    // The value of the first argument's key; TSError without arguments.
    ScriptValue call(ArgumentList& arguments) override;
    bool answers_calls() const override { return true; }

    // Script members.
    ScriptValue get(const ScriptValue& key) const;
    int size() const { return static_cast<int>(entries_.size()); }
    void insert(ScriptValue key, ScriptValue value);
    void delete_if(ScriptValue function);
    void delete_key(const ScriptValue& key);
    void for_each(ScriptValue function);
    bool empty() const { return entries_.empty(); }
    void clear();
    ScriptMap* copy() const { return new ScriptMap(*this, true); }
    ScriptMapIterator* iterator();
    bool has(const ScriptValue& key) const { return entries_.find(key) != entries_.end(); }

    const Entries& entries() const { return entries_; }
    bool script_owned() const { return script_owned_; }

    void attach(Cursor& cursor);
    void detach(Cursor& cursor);
    Entries::iterator end_position() { return entries_.end(); }

    static void clear_flagged_instances();

private:
    // Removes the entry, moving cursors off it; the caller releases the
    // answered key and value once it is done with the map.
    std::pair<ScriptValue, ScriptValue> remove(Entries::iterator entry);

    Entries entries_;
    std::vector<Cursor*> cursors_;
    bool script_owned_;
};

// A copy of one entry, handed out by the iterator; belongs to the scripts.
class ScriptMapItem : public Class<ScriptMapItem> {
public:
    static constexpr std::uint32_t class_id = 0x74357628;
    static constexpr std::string_view script_name = "ScriptMapItem";
    static void register_members(MemberSet& set);

    ScriptMapItem(ScriptValue key, ScriptValue value) : key_(std::move(key)), value_(std::move(value)) {}
    void on_unregistered() override { delete this; }

    ScriptValue key() const { return key_; }
    ScriptValue value() const { return value_; }
    // Assigning is accepted and changes nothing.
    void ignore(ScriptValue) {}

private:
    ScriptValue key_;
    ScriptValue value_;
};

class ScriptMapIterator : public Class<ScriptMapIterator> {
public:
    static constexpr std::uint32_t class_id = 0x6204b7cc;
    static constexpr std::string_view script_name = "ScriptMapIterator";
    static void register_members(MemberSet& set);

    explicit ScriptMapIterator(ScriptMap& map);
    ~ScriptMapIterator() override;
    ScriptMapIterator(const ScriptMapIterator&) = delete;
    ScriptMapIterator& operator=(const ScriptMapIterator&) = delete;
    void on_unregistered() override { delete this; }

    // A new item of the entry at the position, moving on; void at the end
    // or once the map is gone.
    ScriptMapItem* next();

private:
    ScriptMap::Cursor cursor_;
    ScriptValue map_;  // keeps a script-owned map alive
};

}  // namespace kvr::script
