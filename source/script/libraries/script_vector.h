// The scripts' dynamic array of values, and its iterator.
//
// Scripts make vectors with the Containers library's "Vector" and "Range";
// native code builds them to hand lists of objects, names or numbers to
// scripts (with script_owned set) or keeps them as members (clear). Every
// vector is linked in the process-wide InstanceList<ScriptVector>;
// clear_flagged_instances empties the script-owned ones at level loads,
// which frees cycles that counting alone never frees.
//
// Failures: indices outside 0..size-1 ("get", "set", "delete_at"), a
// negative "resize" or one above max_resize, and a "set_range" whose step is not above 0 or stops
// advancing the value throw TSError and change nothing. Errors of the
// functions given to "delete_if" and "for_each" pass unchanged.
//
// Main thread only (container_common.h gives the shared rules).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/objects/instance_list.h"

namespace kvr::script {

class ScriptVectorIterator;

class ScriptVector : public Class<ScriptVector>, public InstanceList<ScriptVector> {
public:
    static constexpr std::uint32_t class_id = 0x35b5db93;
    static constexpr std::string_view script_name = "ScriptVector";
    static void register_members(MemberSet& set);
    // Casts to its id convert values, but it answers no class id.
    static constexpr bool answers_class_id = false;
    // The largest count "resize" grows to (512 MiB of values): a script's
    // count must not end the run by exhausting memory at once.
    static constexpr int max_resize = 1 << 26;

    explicit ScriptVector(bool script_owned);
    ScriptVector(const ArgumentList& values, bool script_owned);
    ScriptVector(const ScriptVector& other, bool script_owned);
    ScriptVector(const ScriptVector& other) = default;
    ScriptVector& operator=(const ScriptVector&) = delete;
    ~ScriptVector() override = default;

    void on_unregistered() override;

    // Script members.
    ScriptValue get(int index) const;
    void set(int index, ScriptValue value);
    int size() const { return static_cast<int>(elements_.size()); }
    void resize(int count);
    void push_back(ScriptValue value) { elements_.push_back(std::move(value)); }
    // Room for count elements, for a native maker that knows how many come.
    void reserve(std::size_t count) { elements_.reserve(count); }
    void delete_if(ScriptValue function);
    void for_each(ScriptValue function);
    bool empty() const { return elements_.empty(); }
    void clear();
    bool contains(const ScriptValue& value) const;
    ScriptVector* copy() const;
    ScriptVectorIterator* iterator();
    void delete_value(const ScriptValue& value);
    void delete_at(int index);
    void set_range(float first, float last, float step);
    ScriptVector* indices() const;
    bool order_important() const { return false; }
    void set_order_important(ScriptValue) {}

    const std::vector<ScriptValue>& elements() const { return elements_; }
    bool script_owned() const { return script_owned_; }

    // Empties every live script-owned vector (see the header block).
    static void clear_flagged_instances();

private:
    // The index as an element position; TSError outside the elements.
    std::size_t checked_index(int index, const char* member) const;

    std::vector<ScriptValue> elements_;
    bool script_owned_;
};

class ScriptVectorIterator : public Class<ScriptVectorIterator> {
public:
    static constexpr std::uint32_t class_id = 0xaf77b4c1;
    static constexpr std::string_view script_name = "ScriptVectorIterator";
    static void register_members(MemberSet& set);

    explicit ScriptVectorIterator(ScriptVector& vector) : vector_(vector.make_value()) {}
    void on_unregistered() override { delete this; }

    // The element after the last one returned; void past the end, or once
    // the vector's native owner destroyed it.
    ScriptValue next();

private:
    ScriptValue vector_;
    std::int32_t position_ = -1;
};

}  // namespace kvr::script
