#include "script/int64_class.h"

#include <cmath>
#include <limits>

#include "script/interned_name.h"
#include "script/number_classes.h"

namespace kvr::script {

namespace {

std::int64_t wrap(std::uint64_t bits) { return static_cast<std::int64_t>(bits); }

}  // namespace

ScriptValue ScriptValue::from_int64(std::int64_t n) { return ClassInt64::make_value(n); }

std::int64_t ScriptValue::to_int64() const {
    if (!is(ClassInt64::instance()))
        throw TSError("Value is not of type <int64>, it is of type " + type_name());
    return ClassInt64::instance().value(payload());
}

ClassInt64& ClassInt64::instance() {
    static ClassInt64* const object = new ClassInt64;
    return *object;
}

ScriptValue ClassInt64::make_value(std::int64_t n) { return instance().make_stored(n); }

float ClassInt64::to_number(std::uint32_t payload) { return static_cast<float>(value(payload)); }
std::string ClassInt64::to_string(std::uint32_t payload) { return std::to_string(value(payload)); }
bool ClassInt64::to_bool(std::uint32_t payload) { return value(payload) != 0; }
std::string ClassInt64::type_name(std::uint32_t) { return "<int64>"; }

ScriptValue ClassInt64::get_member(std::uint32_t payload, idstring member, bool throw_if_missing) {
    const std::int64_t n = value(payload);
    if (member == interned<"hi">()) return ScriptValue::from_number(static_cast<float>(n >> 32));
    if (member == interned<"lo">())
        return ScriptValue::from_number(static_cast<float>(static_cast<std::uint32_t>(n)));
    return ScriptClass::get_member(payload, member, throw_if_missing);
}

std::int64_t ClassInt64::operand(const ScriptValue& right) {
    if (right.is(*this)) return value(right.payload());
    return number_to_int64(right.to_number());
}

ScriptValue ClassInt64::add(std::uint32_t payload, ScriptValue right) {
    const std::int64_t y = operand(right);
    return make_value(wrap(static_cast<std::uint64_t>(value(payload)) + static_cast<std::uint64_t>(y)));
}

ScriptValue ClassInt64::subtract(std::uint32_t payload, ScriptValue right) {
    const std::int64_t y = operand(right);
    return make_value(wrap(static_cast<std::uint64_t>(value(payload)) - static_cast<std::uint64_t>(y)));
}

ScriptValue ClassInt64::multiply(std::uint32_t payload, ScriptValue right) {
    const std::int64_t y = operand(right);
    return make_value(wrap(static_cast<std::uint64_t>(value(payload)) * static_cast<std::uint64_t>(y)));
}

ScriptValue ClassInt64::divide(std::uint32_t payload, ScriptValue right) {
    const std::int64_t y = operand(right);
    const std::int64_t x = value(payload);
    if (y == 0) throw TSError("Int64 division by zero");
    if (x == std::numeric_limits<std::int64_t>::min() && y == -1) throw TSError("Int64 division overflow");
    return make_value(x / y);
}

bool ClassInt64::less(std::uint32_t payload, ScriptValue right) {
    const std::int64_t x = value(payload);
    if (right.is(*this)) return x < value(right.payload());
    const float y = right.to_number();
    if (std::isnan(y)) return false;
    // Exact: compare with the integer part of y, then with its fraction.
    constexpr float limit = 9223372036854775808.0f;
    if (y >= limit) return true;
    if (y < -limit) return false;
    const auto whole = static_cast<std::int64_t>(y);
    return x < whole || (x == whole && static_cast<float>(whole) < y);
}

}  // namespace kvr::script
