// Script strings.
//
// ClassString owns the process-wide string store in which every string
// value's text lives; a string value is (string class, entry index). Equal
// texts are not shared: each maker takes a new entry. An entry holds a text,
// an id, or both (state 0, 1, 2); the text of an id-made entry and the id of
// a text-made one are filled in on first need and cached. A released entry
// is reset at once and its index is the next one handed out.
//
// Positions and lengths that scripts see ("size", "substring", "index",
// calling a string) count 16-bit units of the text decoded from UTF-8; all
// other operations work on bytes. Texts are bytes: a zero byte is an
// ordinary character.
//
// The string methods (string_methods.cpp) are reached through call_method
// or as method values read with get_member. Failures throw TSError with
// fixed texts ("substring requires 1 or two arguments", "String formatting
// error.", "Empty pattern", ...); a position outside the text in the call
// form throws std::out_of_range ("invalid string position"). No operation
// makes a text longer than max_length bytes: it throws TSError "String too
// long" instead.
//
// The class object and its store are made on first use and never destroyed.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/stored_class.h"

namespace kvr::script {

struct StringEntry {
    std::int32_t state = 2;  // 0: text only, 1: id only, 2: both
    std::string text;
    idstring id;
};

class ClassString final : public StoredClass<StringEntry> {
public:
    static constexpr std::size_t max_length = std::size_t{1} << 28;

    static ClassString& instance();
    static ScriptValue make_value(std::string text);
    // The same, the text copied straight into the value's entry.
    static ScriptValue make_value_from_text(std::string_view text);
    static ScriptValue make_value_from_id(idstring id);

    // The entry's text, made from its id when needed. The reference lasts
    // until the next string is made.
    const std::string& text(std::uint32_t payload);

    void release(std::uint32_t payload) override;
    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    idstring to_id(std::uint32_t payload) override;
    ScriptValue call_method(std::uint32_t payload, idstring method, ArgumentList& arguments) override;
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
    ScriptValue add(std::uint32_t payload, ScriptValue right) override;
    ScriptValue multiply(std::uint32_t payload, ScriptValue right) override;
    bool less(std::uint32_t payload, ScriptValue right) override;
    std::string type_name(std::uint32_t payload) override;
};

// The sixteen string methods (string_methods.cpp), called on `text`.
bool is_string_method(idstring name);
ScriptValue call_string_method(const std::string& text, idstring method, ArgumentList& arguments);

// Throws TSError "String too long" past ClassString::max_length.
void check_string_length(std::size_t length);

}  // namespace kvr::script
