#include "game/units/deferred_call.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "script/library_helper.h"

using kvr::script::LibraryHelper;
using kvr::script::ScriptValue;

DeferredCall::DeferredCall(ScriptValue function) : function_(std::move(function)) {}

DeferredCall::DeferredCall(ScriptValue function, ArgumentList arguments)
    : function_(std::move(function)), arguments_(std::move(arguments)) {}

DeferredCall::DeferredCall(ScriptValue object, idstring member, ArgumentList arguments)
    : object_(std::move(object)), member_(member), arguments_(std::move(arguments)) {}

DeferredCall& DeferredCall::add_argument(const std::string& text) {
    return add_argument(ScriptValue::from_string(text));
}

DeferredCall& DeferredCall::add_argument(idstring name) {
    return add_argument(ScriptValue::from_string(name.text()));
}

DeferredCall& DeferredCall::add_argument(std::int32_t number) {
    return add_argument(ScriptValue::from_int(number));
}

DeferredCall& DeferredCall::add_argument(const kvr::Vector3& vector) {
    return add_argument(ScriptValue::from_vector3(vector));
}

DeferredCall& DeferredCall::add_argument(LibraryHelper* object) {
    return add_argument(object != nullptr ? ScriptValue::from_object(object) : ScriptValue());
}

DeferredCall& DeferredCall::add_argument(ScriptValue value) {
    arguments_.push_back(std::move(value));
    return *this;
}

void DeferredCall::invoke() {
    if (object_.to_bool()) {
        function_ = object_.get_member(member_, false);
        if (!function_.to_bool()) return;
    }
    // A native object destroyed since the push is false by its truth value.
    for (const ScriptValue& argument : arguments_) {
        if (argument.is(LibraryHelper::cpp_class()) && !argument.to_bool()) return;
    }
    if (!function_.to_bool()) return;
    function_.call(arguments_);
}

std::uint32_t DeferredCallQueue::storage_count() const {
    return static_cast<std::uint32_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return s != nullptr; }));
}

const DeferredCall& DeferredCallQueue::at(std::uint32_t position) const {
    assert(position < count_);
    return **slots_[wrap(front_ + position)];
}

void DeferredCallQueue::grow() {
    const auto size = static_cast<std::uint32_t>(slots_.size());
    const std::uint32_t increment = std::max(size / 2, minimum_growth);
    // Only the pointers move: the queued records stay where they are.
    std::rotate(slots_.begin(), slots_.begin() + front_, slots_.end());
    front_ = 0;
    slots_.resize(size + increment);
}

void DeferredCallQueue::push(const DeferredCall& call) {
    if (count_ + 1 >= slots_.size()) grow();
    std::unique_ptr<Storage>& slot = slots_[wrap(front_ + count_)];
    if (slot == nullptr) slot = std::make_unique<Storage>();
    slot->emplace(call);
    ++count_;
}

void DeferredCallQueue::push(ScriptValue function, kvr::script::ArgumentList arguments) {
    push(DeferredCall(std::move(function), std::move(arguments)));
}

void DeferredCallQueue::run() {
    while (count_ != 0) {
        const std::uint32_t clears = clears_;
        (*slots_[front_])->invoke();
        // The call cleared its own queue: its record is gone, and what it
        // pushed afterwards has not run yet.
        if (clears != clears_) continue;
        slots_[front_]->reset();
        front_ = wrap(front_ + 1);
        if (--count_ == 0) front_ = 0;
    }
}

void DeferredCallQueue::clear() {
    ++clears_;
    while (count_ != 0) {
        slots_[wrap(front_ + count_ - 1)]->reset();
        if (--count_ == 0) front_ = 0;
    }
    while (!slots_.empty()) slots_.pop_back();
    front_ = 0;
}
