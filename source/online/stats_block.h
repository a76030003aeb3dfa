// Stats blocks: flat, ordered sets of named, typed values.
//
// A StatsBlock is the record that native code, scripts and the network share
// wherever a set of named values travels between them: the stats of a unit,
// the application's named blocks and settings, render statistics, ray-cast
// and search results. A value is addressed by its index (its position, from
// 0) or by its name; a block never holds another block. The seven kinds, in
// the order of their numbers: number (float), string, boolean, object (one
// script value, kept as it is), list, vector and map (a script container
// that belongs to the value).
//
// Layout: blocks are normally copies of a template (stats_block_database.h).
// Every copy shares the template's Layout record: the names, kinds and order
// of the values and the script members that expose them exist once per
// layout; each block owns only its values. A block built directly gets a
// layout of its own; add_value appends to it until register_members locks it
// and fills its member table (one property per value, in value order, named
// like the value, then the nine methods of stats_block_members.cpp). Values
// are added only to the block that made the layout, before it is locked and
// before it is copied. The layout goes with the last block that uses it.
//
// Conversions: every kind accepts every native setter through the script
// value conversions (set_number on a string value stores the number's text).
// Only list, vector and map values refuse a value: assign throws TSError
// "Value is not of type <ScriptList> it is of type " + the value's type name
// (likewise <ScriptVector>, <ScriptMap>) and keeps the old container; the
// void value keeps it too. What scripts write through the block's members
// converts the same way, but a container value refuses void as well
// (set_value_from_script).
//
// Indices are checked everywhere: an invalid one (negative included) never
// fails; readers answer -1.0, false, the empty text, the void value, the
// name "error" or the kind 8, writers do nothing. write_protected makes
// set_value (and so every script write) ignore writes; the native setters
// write regardless.
//
// Ownership: whoever makes a block owns it and deletes it. A block with
// script_owned set belongs to the scripts and deletes itself when the last
// script value that refers to it goes. Script values that still refer to a
// deleted block see it destroyed. A value's list, vector or map lives and
// dies with the value; scripts that read it get a reference to the block's
// own container.
//
// Persistence: as a persistent object a block stores only its name; it is
// not cloned (the Clonable base answers null). Main thread only; nothing is
// locked, not even a layout's use count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "script/library_helper.h"
#include "script/member_set.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

namespace script {
class ScriptMap;
}

class StatsBlock : public Class<StatsBlock, PersistentObject, script::LibraryHelper> {
public:
    using ScriptValue = script::ScriptValue;
    using idstring = script::idstring;

    // Also the script class id: scripts accept a value as a block with it.
    static constexpr std::uint32_t class_id = 0x185328d0;
    // Made from templates, never by the object factory.
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "StatsBlock";

    // The value kinds, by their stored numbers.
    enum Kind : std::int32_t {
        kind_number = 0,
        kind_string = 1,
        kind_boolean = 2,
        kind_object = 3,
        kind_list = 4,
        kind_vector = 5,
        kind_map = 6,
    };
    static constexpr std::int32_t kind_count = 7;
    // value_type_at's answer for an invalid index.
    static constexpr std::int32_t invalid_kind = 8;

    class Value;
    class NumberValue;
    class StringValue;
    class BoolValue;
    class ObjectValue;
    class ListValue;
    class VectorValue;
    class MapValue;

    // The record that every block of one layout shares.
    struct Layout {
        // Set by register_members; no value is added after.
        bool locked = false;
        std::int32_t use_count = 1;
        // The script members of every block of the layout; empty until locked.
        script::MemberSet members;
    };

    // Empty name, a new layout of its own, no values, both flags clear.
    StatsBlock();
    // copy_construct: the source's name, layout and write protection, a copy
    // of every value; not script-owned, no script identity.
    StatsBlock(const StatsBlock& source);
    StatsBlock& operator=(const StatsBlock&) = delete;
    ~StatsBlock() override;

    // Becomes a copy of the source: its name, layout, protection and values
    // (script_owned stays). Nothing for the block itself.
    void copy_from(const StatsBlock& source);

    // Appends a value of the kind with its initial datum; its index, or -1
    // (nothing changed) when the layout is locked or the kind is not 0-6.
    std::int32_t add_value(idstring name, std::int32_t kind);
    // Locks the layout and fills its member table; nothing when locked.
    void register_members();
    // The methods that every layout's table holds beside the values' properties
    // (the script reference lists them).
    static script::MemberSet& method_members();
    bool locked() const { return layout_->locked; }
    const Layout& layout() const { return *layout_; }

    // By name. With more than five values the name is looked up in the
    // member table, so a block of six or more finds nothing until its
    // layout is locked; with five or fewer the values are scanned in order.
    std::int32_t find_value(idstring name) const;
    // -1 also when the value has another kind.
    std::int32_t find_value_of_kind(idstring name, std::int32_t kind) const;
    // The stored datum of the named value of that kind, or null.
    float* find_number(idstring name) const;
    bool* find_bool(idstring name) const;
    std::string* find_string(idstring name) const;
    // -1.0, false, the empty text when absent or of another kind.
    float get_number(idstring name) const;
    bool get_bool(idstring name) const;
    std::string get_string(idstring name) const;

    // By index.
    std::int32_t value_count() const { return static_cast<std::int32_t>(values_.size()); }
    ScriptValue get_value(std::int32_t index) const;
    // Ignored while write-protected; list, vector and map values may throw.
    void set_value(std::int32_t index, const ScriptValue& value);
    void set_number_at(std::int32_t index, float x);
    void set_int_at(std::int32_t index, std::int32_t n);
    void set_bool_at(std::int32_t index, bool b);
    void set_string_at(std::int32_t index, const std::string& text);
    void set_text_at(std::int32_t index, const char* text);
    void assign_number_at(std::int32_t index, float x);
    void assign_bool_at(std::int32_t index, bool b);
    void assign_string_at(std::int32_t index, const std::string& text);
    float get_number_at(std::int32_t index) const;
    bool get_bool_at(std::int32_t index) const;
    std::string get_string_at(std::int32_t index) const;
    // The stored float, bool or std::string of a number, boolean or string
    // value; null for the other kinds. The caller reads it as the form that
    // value_type_at names.
    void* value_data_at(std::int32_t index) const;
    // The name "error" for an invalid index.
    idstring name_at(std::int32_t index) const;
    std::int32_t value_type_at(std::int32_t index) const;

    // Same count and, index by index, same kind, name and equal script
    // values. Containers compare by identity, so two blocks holding one
    // never compare equal.
    bool compare(const StatsBlock& other) const;
    // With the same count, assigns the other's values in order up to the
    // first index whose kind or name differs. Ignores write protection.
    void assign(const StatsBlock& other);
    // A new copy the caller owns.
    StatsBlock* make_new() const;
    // A new script-owned map from each value's name (as a string) to its
    // script value; the caller hands it to the scripts or deletes it.
    script::ScriptMap* get_values_as_map() const;
    // set_value of each entry whose key names a value, in the map's order;
    // other keys are skipped.
    void set_values_from_map(const script::ScriptMap& map);

    // What scripts write (the value properties and the members "set_value"
    // and "set_values_from_map"): numbers, strings and booleans take any
    // value by its conversion (the string "7" stores 7.0, the number 1
    // stores true); a list, vector or map value takes only a container of
    // its kind, or TSError "Value is not of type <ScriptList> it is of
    // type " + its type name (<ScriptVector>, <ScriptMap>) is thrown and
    // nothing is written; the map is checked whole first. An invalid index,
    // an unknown name or a null map writes nothing.
    void set_value_from_script(std::int32_t index, ScriptValue value);
    void set_values_from_script_map(script::ScriptMap* map);
    // The member "make_new": the copy belongs to the scripts.
    StatsBlock* make_new_for_script() const;

    bool write_protected() const { return write_protected_; }
    void set_write_protected(bool flag) { write_protected_ = flag; }
    bool script_owned() const { return script_owned_; }
    void set_script_owned(bool flag) { script_owned_ = flag; }

    // Script object: "<Statsblock:" + name + ">", the layout's members
    // (no table per class), and a class test that answers as is_kind_of.
    std::string description() const override;
    script::MemberSet& member_set() override { return layout_->members; }
    bool is_a(std::uint32_t id) const override { return is_kind_of(id); }
    // Deletes a script-owned block.
    void on_unregistered() override;

private:
    using Values = std::vector<std::unique_ptr<Value>>;

    static Values copy_values(const Values& values);
    static void release(Layout* layout);
    Value* at(std::int32_t index) const;
    // The named value of that kind, or null.
    Value* find_of_kind(idstring name, std::int32_t kind) const;
    // The (index, value) pairs of the map's entries that name a value.
    std::vector<std::pair<std::int32_t, ScriptValue>> map_writes(const script::ScriptMap& map) const;

    bool write_protected_ = false;
    Layout* layout_;
    Values values_;
    bool script_owned_ = false;
};

// The base of the seven value classes (stats_block.cpp). The base setters
// go through assign with a script value, the base getters convert
// to_script_value; each kind overrides what it stores directly.
class StatsBlock::Value {
public:
    explicit Value(idstring name) : name_(name) {}
    virtual ~Value() = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    virtual std::int32_t kind() const = 0;
    virtual void set_number(float x);
    virtual float get_number() const;
    virtual void set_bool(bool b);
    virtual bool get_bool() const;
    virtual void set_string(const std::string& text);
    virtual std::string get_string() const;
    // Does nothing in the base.
    virtual void assign(const ScriptValue& value);
    // Void in the base.
    virtual ScriptValue to_script_value() const;
    // The stored datum of numbers, strings and booleans; null otherwise.
    virtual void* data() { return nullptr; }
    // A value of the same kind and name holding a copy of the datum (a new
    // container for lists, vectors and maps; the same script value for
    // objects).
    virtual std::unique_ptr<Value> copy() const = 0;

    idstring name() const { return name_; }

private:
    idstring name_;
};

}  // namespace kvr
