#include "script/libraries/script_bit_field.h"

#include <bit>

#include "script/libraries/container_common.h"
#include "script/number_classes.h"

namespace kvr::script {

ScriptBitField::ScriptBitField(const ArgumentList& indices, bool script_owned)
    : bits_(0), script_owned_(script_owned) {
    for (const ScriptValue& index : indices) bits_ |= bit(number_to_int32(index.to_number()));
}

void ScriptBitField::on_unregistered() {
    if (script_owned_) delete this;
}

void ScriptBitField::set_state(int index, bool on) {
    if (on) {
        bits_ |= bit(index);
    } else {
        bits_ &= ~bit(index);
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
