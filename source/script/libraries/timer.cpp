#include "script/libraries/timer.h"

#include <algorithm>

#include "script/libraries/timer_manager.h"

namespace kvr {

ChildTimerBase::~ChildTimerBase() {
    if (parent_ != nullptr) parent_->remove_child(this);
    parent_ = nullptr;
}

void ChildTimerBase::set_parent(Timer* p) {
    if (parent_ != nullptr) parent_->remove_child(this);
    if (p != nullptr) p->add_child(this);
    parent_ = p;
}

Timer& Timer::operator=(const Timer& other) {
    Class::operator=(other);
    time_ = other.time_;
    delta_time_ = other.delta_time_;
    return *this;
}

Timer::~Timer() {
    // The children outlive us as roots rather than pointing at freed memory.
    for (ChildTimerBase* child : children_) child->parent_ = nullptr;
    TimerManager::timer_destroyed(this);
}

void Timer::advance(float step) {
    time_ += step;
    delta_time_ = step;
    advance_children(step);
}

void Timer::advance_children(float step) {
    for (ChildTimerBase* child : children_) child->advance(step);
}

void Timer::reset() {
    time_ = 0.0f;
    set_children_time(0.0f);
}

void Timer::set_children_time(float t) {
    for (ChildTimerBase* child : children_) child->set_time(t);
}

void Timer::add_child(ChildTimerBase* child) {
    remove_child(child);
    children_.push_back(child);
}

void Timer::remove_child(ChildTimerBase* child) {
    const auto found = std::find(children_.begin(), children_.end(), child);
    if (found != children_.end()) children_.erase(found);
}

ChildTimer::ChildTimer(Timer* parent, bool follows_parent_time) : follows_parent_time_(follows_parent_time) {
    set_parent(parent);
}

ChildTimer& ChildTimer::operator=(const ChildTimer& other) {
    if (this == &other) return *this;
    Timer::operator=(other);
    set_parent(other.parent());
    multiplier_ = other.multiplier_;
    paused_ = other.paused_;
    follows_parent_time_ = other.follows_parent_time_;
    max_step_ = other.max_step_;
    return *this;
}

ChildTimer::~ChildTimer() { TimerManager::child_timer_destroyed(this); }

void ChildTimer::set_parent(Timer* p) {
    ChildTimerBase::set_parent(p);
    if (p == nullptr) return;
    delta_time_ = p->delta_time();
    if (follows_parent_time_) set_time(p->time());
}

void ChildTimer::advance(float dt) {
    float step = dt * multiplier_;
    if (step > max_step_) step = max_step_;
    if (paused_) step = 0.0f;
    time_ += step;
    delta_time_ = step;
    advance_children(step);
}

void ChildTimer::set_time(float t) {
    if (!follows_parent_time_) return;
    time_ = t;
    set_children_time(t);
}

}  // namespace kvr
