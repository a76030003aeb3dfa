// Numbers and booleans: the two value kinds whose whole state fits the
// payload, so they need no store and count no references.
//
// A number's payload is the bit pattern of a 32-bit float; a boolean's is 1
// or 0. A value is a number (boolean) exactly when its class is the one
// ClassNumber (ClassBoolean) object, made on first use, never destroyed.
//
// Number arithmetic takes the right operand's to_number whatever its class
// and never fails (a division by zero gives an infinity or NaN). Booleans
// keep the base operators, which throw. Main thread only.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/script_value.h"

namespace kvr::script {

class ClassNumber final : public ScriptClass {
public:
    ClassNumber() : ScriptClass(Counting::none, detail::number_class_index) {}
    static ClassNumber& instance();
    static ScriptValue make_value(float x) {
        return ScriptValue::adopt(instance(), std::bit_cast<std::uint32_t>(x));
    }
    static float value(std::uint32_t payload) { return std::bit_cast<float>(payload); }

    // "%i" when the float is a 32-bit integer, else "%1.8g" with a
    // three-digit exponent: 3 -> "3", 2.5 -> "2.5", 4294967296 ->
    // "4.2949673e+009".
    static std::string text(float x);

    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    ScriptValue add(std::uint32_t payload, ScriptValue right) override;
    ScriptValue subtract(std::uint32_t payload, ScriptValue right) override;
    ScriptValue multiply(std::uint32_t payload, ScriptValue right) override;
    ScriptValue divide(std::uint32_t payload, ScriptValue right) override;
    ScriptValue modulo(std::uint32_t payload, ScriptValue right) override;
    bool less(std::uint32_t payload, ScriptValue right) override;
    std::string type_name(std::uint32_t payload) override;
};

class ClassBoolean final : public ScriptClass {
public:
    ClassBoolean() : ScriptClass(Counting::none, detail::boolean_class_index) {}
    static ClassBoolean& instance();
    static ScriptValue make_value(bool b) { return ScriptValue::adopt(instance(), b ? 1u : 0u); }

    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    std::string type_name(std::uint32_t payload) override;
};

// fmod(x, y) bit for bit, without the library call while the quotient is
// below 2^22. The quotient is divided in float, which is quicker: it rounds
// by less than a quarter, and the integers below 2^22 are floats, so its
// truncation t is the true one or, where it rounded up to the next integer,
// one more, which shows as a negative remainder that one |y| mends.
// |x| - t * |y| is exact in double: t * |y| holds 22 + 24 bits, and the
// difference is a multiple of |y|'s float step below 2 |y|. The result is
// exact, as fmod's is, so it converts back to float unchanged; negated for
// a negative x, even when it is zero.
inline float number_remainder(float x, float y) {
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float q = ax / ay;  // NaN or infinite for zero, infinite and NaN operands
    if (q < 0x1p22f) [[likely]] {
        if (q < 1.0f) return x;  // |x| < |y|, also for an infinite y
        const double y_abs = ay;
        double r = static_cast<double>(ax) - static_cast<double>(static_cast<std::int32_t>(q)) * y_abs;
        if (r < 0.0) r += y_abs;
        // x's sign, by a branch that the usual positive x predicts: a
        // copysign would lengthen the chain that the result ends.
        const auto remainder = static_cast<float>(r);
        return x < 0.0f ? -remainder : remainder;
    }
    return std::fmod(x, y);
}

// Integers from script numbers (indices, counts, "%d"): truncated toward
// zero; out-of-range values saturate; NaN throws TSError.
std::int32_t number_to_int32(float x);
std::int64_t number_to_int64(float x);

// The number that a value gives where a number is passed to native code or
// stored (a member's number parameter, a property, a stats-block number):
// its to_number, as every value converts (an object -1, a text by the
// number it starts with, the empty text 0, any other text -1). A text that
// is neither empty nor wholly a number cannot mean a number there, and is said once at the script's line
// (script_warning.h): "[Script] <line>: the text "wide" is not a number,
// given <where>; it is taken as -1", `where` by default "where a number is
// wanted".
float number_argument(const ScriptValue& value, std::string_view where = {});

// The flag that a value gives where a flag is passed to native code (a
// member's bool parameter or property): its to_bool. A text other than
// "", "true" and "false" cannot mean a flag (`"no"` would read as true),
// and throws TSError "the text "<text>" is not a flag (true or false)",
// which the member's argument conversion names the argument of.
bool flag_argument(const ScriptValue& value);

// A script number that a native float parameter receives: NaN and the
// infinities throw TSError, since 0/0 or 1/0 in a script would otherwise
// spread through bounds, timers and sums that never check again.
float finite_argument(float x);

}  // namespace kvr::script
