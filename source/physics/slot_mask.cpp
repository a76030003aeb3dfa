#include "physics/slot_mask.h"

#include <cmath>
#include <vector>

#include "script/libraries/script_vector.h"
#include "script/script_value_walk.h"
#include "utility/text/slot_numbers.h"

namespace kvr {

namespace {

void apply_value(SlotMask& target, const script::ScriptValue& value, bool clear, script::ScriptValueWalk& walk) {
    using script::ClassSlotMask;
    using Step = script::ScriptValueWalk::Step;
    if (auto* vector = static_cast<script::ScriptVector*>(value.cast_to(script::ScriptVector::class_id))) {
        const Step step = walk.enter(vector);
        // A vector met before gave its bits already: again would change none.
        if (step == Step::again) return;
        if (step == Step::holds_itself) throw script::TSError("[SlotMask] A vector holds itself");
        if (step != Step::first) throw script::TSError(walk.refusal(step));
        // A copy: the elements may be values that a release could change.
        const std::vector<script::ScriptValue> elements = vector->elements();
        for (const script::ScriptValue& element : elements) apply_value(target, element, clear, walk);
        walk.leave(vector);
        return;
    }
    if (value.is(ClassSlotMask::instance())) {
        const SlotMask& bits = ClassSlotMask::instance().mask(value.payload());
        if (clear) {
            target.word0 &= ~bits.word0;
            target.word1 &= ~bits.word1;
        } else {
            target.word0 |= bits.word0;
            target.word1 |= bits.word1;
        }
        return;
    }
    const float number = value.to_number();
    const float whole = std::trunc(number);
    if (!(whole >= 0.0f && whole < static_cast<float>(SlotMask::slot_count)))
        throw script::TSError("[SlotMask] Slot number " + value.to_string() + " is not one of the slots 0 to 63");
    const auto slot = static_cast<std::int32_t>(whole);
    if (clear) {
        target.clear(slot);
    } else {
        target.set(slot);
    }
}

}  // namespace

SlotMask SlotMask::parse(std::string_view text, SlotMask fallback) {
    const std::uint64_t bits =
        parse_slot_numbers(text, fallback.word0 | std::uint64_t{fallback.word1} << 32);
    return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
}

SlotMask SlotMask::from_script_values(const script::ArgumentList& values) {
    if (values.empty()) return all();
    SlotMask mask;
    for (const script::ScriptValue& value : values) apply_script_value(mask, value, false);
    return mask;
}

void SlotMask::apply_script_value(SlotMask& target, const script::ScriptValue& value, bool clear) {
    script::ScriptValueWalk walk("SlotMask");
    apply_value(target, value, clear, walk);
}

std::string SlotMask::to_string() const {
    std::string text = "[";
    for (std::int32_t n = 0; n < slot_count; ++n) {
        if (!test(n)) continue;
        if (text.size() > 1) text += ' ';
        text += std::to_string(n);
    }
    return text + "]";
}

}  // namespace kvr

namespace kvr::script {

ClassSlotMask& ClassSlotMask::instance() {
    static ClassSlotMask* const object = new ClassSlotMask;
    return *object;
}

float ClassSlotMask::to_number(std::uint32_t payload) { return mask(payload).any() ? 1.0f : 0.0f; }
std::string ClassSlotMask::to_string(std::uint32_t payload) { return mask(payload).to_string(); }
bool ClassSlotMask::to_bool(std::uint32_t payload) { return mask(payload).any(); }
std::string ClassSlotMask::type_name(std::uint32_t) { return "<SlotMask>"; }

ScriptValue ClassSlotMask::add(std::uint32_t payload, ScriptValue right) {
    SlotMask bits = mask(payload);
    SlotMask::apply_script_value(bits, right, false);
    return make_value(bits);
}

ScriptValue ClassSlotMask::subtract(std::uint32_t payload, ScriptValue right) {
    SlotMask bits = mask(payload);
    SlotMask::apply_script_value(bits, right, true);
    return make_value(bits);
}

SlotMask to_slot_mask(const ScriptValue& value) {
    if (!value.is(ClassSlotMask::instance()))
        throw TSError("Value is not of type <SlotMask>, it is of type " + value.type_name());
    return ClassSlotMask::instance().mask(value.payload());
}

ScriptValue from_slot_mask(const SlotMask& mask) { return ClassSlotMask::make_value(mask); }

}  // namespace kvr::script
