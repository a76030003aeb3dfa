#include "game/units/deferred_call.h"

#include <algorithm>
#include <cassert>
#include <utility>

using kvr::script::ScriptValue;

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
        (*slots_[front_])->run();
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
