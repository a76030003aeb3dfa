// Script variants: one script argument as a tagged native value.
//
// A native member that accepts several kinds of argument (a name or an
// index, a number or a vector) takes a Variant and branches on its kind.
// The kind is chosen by the value's class when the variant is made: string,
// number, boolean, vector3, rotation; a reference to a destroyed native
// object is void (kind 0); anything else, void included, is held as the
// script value itself (kind 6). Only the field of the current kind is
// meaningful.
//
// Typed reads throw TSError "Unexpected type in variant call." for another
// kind, followed by what was wanted and what was given ("a text is wanted,
// not a vector"), and leave the variant unchanged; making and assigning never fail.
// A plain value type; main thread only (it may hold a script value).
#pragma once

#include <cstdint>
#include <string>

#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr::script {

class Variant {
public:
    static constexpr std::int32_t kind_void = 0;
    static constexpr std::int32_t kind_string = 1;
    static constexpr std::int32_t kind_number = 2;
    static constexpr std::int32_t kind_boolean = 3;
    static constexpr std::int32_t kind_vector = 4;
    static constexpr std::int32_t kind_rotation = 5;
    static constexpr std::int32_t kind_value = 6;

    Variant() = default;
    explicit Variant(const ScriptValue& value) { assign(value); }
    // arguments[index], or kind 0 when the list is shorter.
    Variant(const ArgumentList& arguments, std::size_t index);

    void assign(const ScriptValue& value);

    // Throws TSError "Unexpected type in variant call." unless kind == k.
    void expect_type(std::int32_t k) const;

    const std::string& as_string() const;
    idstring as_name() const;
    float as_number() const;
    // Truncated toward zero (saturated; NaN throws TSError).
    std::int32_t as_integer() const;
    bool as_boolean() const;
    const Vector3& as_vector() const;
    const GQuat& as_rotation() const;
    const ScriptValue& as_value() const;

    std::int32_t kind = kind_void;

private:
    std::string text_;
    float number_ = 0.0f;
    bool boolean_ = false;
    Vector3 vector_;
    GQuat rotation_;
    ScriptValue value_;
};

}  // namespace kvr::script
