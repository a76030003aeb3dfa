#include "script/number_classes.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "script/script_warning.h"
#include "script/string_class.h"
#include "utility/text/number_reader.h"
#include "utility/text/number_text.h"

namespace kvr::script {

namespace {

template <class Int>
Int saturated_integer(float x) {
    if (std::isnan(x)) throw TSError("Not a number where an integer is expected");
    // Both limits are powers of two, exact as floats.
    constexpr float low = static_cast<float>(std::numeric_limits<Int>::min());
    constexpr float high = -low;
    if (x < low) return std::numeric_limits<Int>::min();
    if (x >= high) return std::numeric_limits<Int>::max();
    return static_cast<Int>(x);
}

}  // namespace

std::int32_t number_to_int32(float x) { return saturated_integer<std::int32_t>(x); }
std::int64_t number_to_int64(float x) { return saturated_integer<std::int64_t>(x); }

float finite_argument(float x) {
    if (std::isnan(x)) throw TSError("Not a number where a number is expected");
    if (std::isinf(x)) throw TSError("An infinite number where a finite number is expected");
    return x;
}

float number_argument(const ScriptValue& value, std::string_view where) {
    if (value.is(ClassNumber::instance())) return ClassNumber::value(value.payload());
    const float number = value.to_number();
    if (value.is(ClassString::instance())) {
        // Said once a place: a text that changes every frame (a counter's
        // "frame 12") would otherwise say itself every frame.
        static std::set<std::string> said_at;
        const std::string text = value.to_string();
        const std::string place = calling_position();
        const std::string key = place + '\n' + std::string(where);
        if (!text.empty() && !(!place.empty() && said_at.contains(key)) && !read_float_number(text)) {
            if (!place.empty()) said_at.insert(key);
            warn_once("Script",
                      "the text \"" + text + "\" is not a number, given " +
                          (where.empty() ? std::string("where a number is wanted") : std::string(where)) +
                          "; it is taken as " + ClassNumber::text(number));
        }
    }
    return number;
}

bool flag_argument(const ScriptValue& value) {
    if (value.is(ClassString::instance())) {
        const std::string text = value.to_string();
        if (!text.empty() && text != "true" && text != "false")
            throw TSError("the text \"" + text + "\" is not a flag (true or false)");
    }
    return value.to_bool();
}

ScriptValue ScriptValue::from_number(float x) { return ClassNumber::make_value(x); }
ScriptValue ScriptValue::from_int(std::int32_t n) { return ClassNumber::make_value(static_cast<float>(n)); }
ScriptValue ScriptValue::from_bool(bool b) { return ClassBoolean::make_value(b); }

ClassNumber& ClassNumber::instance() {
    static ClassNumber* const object = new ClassNumber;
    return *object;
}

std::string ClassNumber::text(float x) {
    if (x >= -2147483648.0f && x < 2147483648.0f) {
        const auto n = static_cast<std::int32_t>(x);
        if (static_cast<float>(n) == x) return std::to_string(n);
    }
    return format_general(x, 8);
}

float ClassNumber::to_number(std::uint32_t payload) { return value(payload); }
std::string ClassNumber::to_string(std::uint32_t payload) { return text(value(payload)); }
bool ClassNumber::to_bool(std::uint32_t payload) {
    return std::fabs(static_cast<double>(value(payload))) > 0.00005;
}

ScriptValue ClassNumber::add(std::uint32_t payload, ScriptValue right) {
    return make_value(value(payload) + right.to_number());
}
ScriptValue ClassNumber::subtract(std::uint32_t payload, ScriptValue right) {
    return make_value(value(payload) - right.to_number());
}
ScriptValue ClassNumber::multiply(std::uint32_t payload, ScriptValue right) {
    return make_value(value(payload) * right.to_number());
}
ScriptValue ClassNumber::divide(std::uint32_t payload, ScriptValue right) {
    return make_value(value(payload) / right.to_number());
}
// The machine computes remainders itself; this slot answers 0 for any pair.
ScriptValue ClassNumber::modulo(std::uint32_t, ScriptValue) { return make_value(0.0f); }

bool ClassNumber::less(std::uint32_t payload, ScriptValue right) {
    if (right.is(*this)) return value(payload) < value(right.payload());
    return default_less(payload, right);
}

std::string ClassNumber::type_name(std::uint32_t) { return "<number>"; }

ClassBoolean& ClassBoolean::instance() {
    static ClassBoolean* const object = new ClassBoolean;
    return *object;
}

float ClassBoolean::to_number(std::uint32_t payload) { return payload ? 1.0f : 0.0f; }
std::string ClassBoolean::to_string(std::uint32_t payload) { return payload ? "true" : "false"; }
bool ClassBoolean::to_bool(std::uint32_t payload) { return payload != 0; }
std::string ClassBoolean::type_name(std::uint32_t) { return "<boolean>"; }

}  // namespace kvr::script
