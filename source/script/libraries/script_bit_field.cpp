#include "script/libraries/script_bit_field.h"

#include <bit>
#include <cmath>

#include "script/libraries/container_common.h"
#include "script/number_classes.h"

namespace kvr::script {

ScriptBitField::ScriptBitField(const ArgumentList& indices, bool script_owned)
    : bits_(0), script_owned_(script_owned) {
    for (const ScriptValue& index : indices) bits_ |= flag_bit(index.to_number());
}

std::uint32_t ScriptBitField::flag_bit(float index) {
    // NaN is no integer (the binding's error); infinities saturate.
    if (!std::isfinite(index)) return bit(number_to_int32(index));
    double flag = std::fmod(std::trunc(static_cast<double>(index)), 32.0);
    if (flag < 0.0) flag += 32.0;
    return bit(static_cast<int>(flag));
}

void ScriptBitField::on_unregistered() {
    if (script_owned_) delete this;
}

void ScriptBitField::set_state(float index, bool on) {
    if (on) {
        bits_ |= flag_bit(index);
    } else {
        bits_ &= ~flag_bit(index);
    }
}

ScriptBitFieldIterator* ScriptBitField::iterator() { return new ScriptBitFieldIterator(*this); }

ScriptValue ScriptBitFieldIterator::next() {
    const ScriptBitField* const field = native_or_null<ScriptBitField>(field_);
    if (!field || position_ > 31) return {};
    const std::uint32_t at_or_above = field->bits() >> position_;
    if (at_or_above == 0) return {};
    const std::int32_t index = position_ + std::countr_zero(at_or_above);
    position_ = index + 1;
    return ScriptValue::from_int(index);
}

}  // namespace kvr::script
