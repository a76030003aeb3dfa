#include "script/libraries/script_vector.h"

#include <limits>
#include <string>

#include "script/libraries/container_common.h"
#include "script/script_warning.h"

namespace kvr::script {

ScriptVector::ScriptVector(bool script_owned) : script_owned_(script_owned) {}

ScriptVector::ScriptVector(const ArgumentList& values, bool script_owned)
    : elements_(values), script_owned_(script_owned) {}

ScriptVector::ScriptVector(const ScriptVector& other, bool script_owned)
    : Class(other), InstanceList(other), elements_(other.elements_), script_owned_(script_owned) {}

void ScriptVector::on_unregistered() {
    if (script_owned_) delete this;
}

std::size_t ScriptVector::checked_index(int index, const char* member) const {
    if (index < 0 || static_cast<std::size_t>(index) >= elements_.size()) {
        throw TSError(std::string("ScriptVector.") + member + ": index " + std::to_string(index) +
                      " is outside the " + std::to_string(elements_.size()) + " elements");
    }
    return static_cast<std::size_t>(index);
}

ScriptValue ScriptVector::get(int index) const { return elements_[checked_index(index, "get")]; }

void ScriptVector::set(int index, ScriptValue value) {
    ScriptValue& slot = elements_[checked_index(index, "set")];
    ScriptValue old = std::move(slot);
    slot = std::move(value);
}

void ScriptVector::resize(int count) {
    if (count < 0) throw TSError("ScriptVector.resize: negative count " + std::to_string(count));
    if (count > max_resize) {
        throw TSError("ScriptVector.resize: count " + std::to_string(count) + " is above the limit of " +
                      std::to_string(max_resize));
    }
    const auto n = static_cast<std::size_t>(count);
    if (n >= elements_.size()) {
        elements_.resize(n);
        return;
    }
    // The removed values are released once the vector is consistent.
    std::vector<ScriptValue> removed(std::make_move_iterator(elements_.begin() + count),
                                     std::make_move_iterator(elements_.end()));
    elements_.resize(n);
}

void ScriptVector::delete_if(ScriptValue function) {
    if (refuse_text_for_function(function, "delete_if", "nothing is removed")) return;
    const OperationGuard guard(*this, script_owned_);
    std::size_t position = 0;
    while (position < elements_.size()) {
        const bool remove = call_script_function(function, {elements_[position]}).to_bool();
        // The function may have changed the vector or let its owner destroy it.
        if (!guard.alive()) return;
        if (position >= elements_.size()) return;
        if (remove) {
            const ScriptValue removed = std::move(elements_[position]);
            elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(position));
        } else {
            ++position;
        }
    }
}

void ScriptVector::for_each(ScriptValue function) {
    if (refuse_text_for_function(function, "for_each", "nothing is called")) return;
    const std::vector<ScriptValue> snapshot = elements_;
    for (const ScriptValue& element : snapshot) call_script_function(function, {element});
}

void ScriptVector::clear() {
    std::vector<ScriptValue> removed;
    removed.swap(elements_);
}

bool ScriptVector::contains(const ScriptValue& value) const {
    for (const ScriptValue& element : elements_) {
        if (element.equals(value).to_bool()) return true;
    }
    return false;
}

ScriptVector* ScriptVector::copy() const { return new ScriptVector(*this, true); }

ScriptVectorIterator* ScriptVector::iterator() { return new ScriptVectorIterator(*this); }

void ScriptVector::delete_value(const ScriptValue& value) {
    std::vector<ScriptValue> kept;
    kept.reserve(elements_.size());
    for (const ScriptValue& element : elements_) {
        if (!element.equals(value).to_bool()) kept.push_back(element);
    }
    kept.swap(elements_);
}

void ScriptVector::delete_at(int index) {
    const std::size_t position = checked_index(index, "delete_at");
    const ScriptValue removed = std::move(elements_[position]);
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(position));
}

void ScriptVector::set_range(float first, float last, float step) {
    if (step <= 0.0f) {
        throw TSError("ScriptVector.set_range: the step must be above 0, not " +
                      ScriptValue::from_number(step).to_string());
    }
    std::vector<ScriptValue> values;
    const float limit = step * 0.5f + last;
    for (float value = first; value < limit;) {
        values.push_back(ScriptValue::from_number(value));
        const float next = value + step;
        // Past 2^24 (or at an infinity) a float may no longer move on.
        if (!(next > value)) throw TSError("ScriptVector.set_range: the step no longer advances the value");
        value = next;
    }
    values.swap(elements_);
}

ScriptVector* ScriptVector::indices() const {
    auto* const result = new ScriptVector(true);
    if (!elements_.empty()) result->set_range(0.0f, static_cast<float>(elements_.size() - 1), 1.0f);
    return result;
}

void ScriptVector::clear_flagged_instances() {
    walk([](ScriptVector& vector) {
        if (!vector.script_owned_) return;
        const ScriptValue keep = vector.make_value();
        vector.clear();
    });
}

// The iterator.

ScriptValue ScriptVectorIterator::next() {
    const ScriptVector* const vector = native_or_null<ScriptVector>(vector_);
    if (!vector) return {};
    if (position_ < std::numeric_limits<std::int32_t>::max()) ++position_;
    if (static_cast<std::size_t>(position_) >= vector->elements().size()) return {};
    return vector->elements()[static_cast<std::size_t>(position_)];
}

// Conversion of arguments.

ScriptVector* ScriptValue::to_script_vector() const { return to_native<ScriptVector>(*this); }

}  // namespace kvr::script
