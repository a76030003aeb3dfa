#include "script/libraries/timer_manager.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "script/script_error.h"
#include "script/script_warning.h"
#include "utility/text/near_name.h"

namespace kvr {
namespace {

// Every manager alive, so that a dying timer can take its ramps along.
// Never destroyed: timers may die during the program's exit.
std::vector<TimerManager*>& live_managers() {
    static auto* const managers = new std::vector<TimerManager*>();
    return *managers;
}

// The timers from this one up to the root, itself counted.
std::int32_t chain_above(const Timer* timer) {
    std::int32_t count = 0;
    for (const Timer* above = timer; above != nullptr; ++count) {
        const auto* child = dynamic_cast<const ChildTimerBase*>(above);
        above = child != nullptr ? child->parent() : nullptr;
    }
    return count;
}

// The longest run of timers from this one down, itself counted; without
// recursion, as the chain it measures may be any a script made.
std::int32_t chain_below(const Timer& timer) {
    std::int32_t most = 0;
    std::vector<std::pair<const Timer*, std::int32_t>> pending{{&timer, 1}};
    while (!pending.empty()) {
        const auto [at, level] = pending.back();
        pending.pop_back();
        most = std::max(most, level);
        for (const ChildTimerBase* child : at->children()) {
            if (const auto* below = dynamic_cast<const Timer*>(child)) pending.emplace_back(below, level + 1);
        }
    }
    return most;
}

}  // namespace

TimerManager::TimerManager() {
    pausable.set_parent(&main);
    game.set_parent(&pausable);
    game_animation.set_parent(&wall);
    game_animation.set_max_step(0.1f);
    live_managers().push_back(this);
}

TimerManager::~TimerManager() {
    std::vector<TimerManager*>& managers = live_managers();
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    ramps_.clear();
    named_timers_.clear();
}

void TimerManager::update() {
    ++frame_number;
    const std::int64_t reading = clock.now();
    const auto step =
        fixed_step > 0.0f ? fixed_step : static_cast<float>(clock.seconds_between(reading, clock.last_count));
    clock.last_count = reading;
    wall.advance(step);
    wall_running.advance(step);
    advance_ramps();
}

void TimerManager::advance_ramps() {
    std::erase_if(ramps_, [](const auto& entry) { return entry.second.remaining_time <= 0.0f; });
    for (auto& [key, ramp] : ramps_) {
        const float d = ramp.clock->delta_time();
        const float m = ramp.timer->multiplier();
        const float r = ramp.remaining_time;
        float next;
        if (d > r) {
            ramp.remaining_time = 0.0f;
            next = ramp.target_multiplier;
        } else {
            next = m + (d / r) * (ramp.target_multiplier - m);
            ramp.remaining_time = r - d;
        }
        // A slowed game never runs slower than the floor until the ramp's
        // end lies below it; then it jumps to the end.
        if (ramp.timer == &game && static_cast<double>(next) < 0.03) {
            if (ramp.target_multiplier <= game_multiplier_floor) {
                next = ramp.target_multiplier;
                ramp.remaining_time = 0.0f;
            } else {
                next = game_multiplier_floor;
            }
        }
        ramp.timer->set_multiplier(next);
    }
}

ChildTimer* TimerManager::timer(script::idstring name) {
    using script::idstring;
    static const idstring game_name("game");
    static const idstring pausable_name("pausable");
    static const idstring game_animation_name("game_animation");
    if (name == game_name) return &game;
    if (name == pausable_name) return &pausable;
    if (name == game_animation_name) return &game_animation;
    const auto found = named_timers_.find(name);
    if (found != named_timers_.end()) return found->second.get();
    std::vector<std::string_view> known{game_name.text(), pausable_name.text(), game_animation_name.text()};
    for (const auto& [named, unused] : named_timers_) known.push_back(named.text());
    script::warn("TimerManager",
                 "No timer \"" + name.text() + "\"; the answer is void" + did_you_mean(name.text(), known));
    return nullptr;
}

ChildTimer& TimerManager::make_timer(script::idstring name, Timer* parent) {
    if (parent == nullptr) script::throw_error("[TimerManager] make_timer needs a parent timer, not void");
    if (const auto found = named_timers_.find(name); found != named_timers_.end()) {
        // Under itself or a timer below it, the timer would close a loop
        // that every reset and step walks without end.
        for (const Timer* above = parent; above != nullptr;) {
            if (above == found->second.get()) {
                script::throw_error("[TimerManager] make_timer: the timer " + name.text() +
                                    " cannot follow itself or a timer below it");
            }
            const auto* child = dynamic_cast<const ChildTimerBase*>(above);
            above = child != nullptr ? child->parent() : nullptr;
        }
    }
    // Every step and reset walks the chain once per timer in it.
    const auto found = named_timers_.find(name);
    const std::int32_t below = found != named_timers_.end() ? chain_below(*found->second) : 1;
    if (chain_above(parent) + below > max_timer_chain) {
        script::throw_error("[TimerManager] make_timer: the timer " + name.text() + " would make a chain of more than " +
                            std::to_string(max_timer_chain) + " timers");
    }
    std::unique_ptr<ChildTimer>& entry = named_timers_[name];
    if (!entry) {
        entry = std::make_unique<ChildTimer>(parent);
    } else {
        const ChildTimer fresh(parent);
        *entry = fresh;
    }
    return *entry;
}

void TimerManager::ramp_multiplier(ChildTimer* timer, float target, float duration, Timer* clock_timer) {
    if (timer == nullptr || clock_timer == nullptr)
        script::throw_error("[TimerManager] ramp_multiplier needs a timer and a clock timer, not void");
    ramps_[timer] = Ramp{timer, target, duration, clock_timer};
}

const TimerManager::Ramp* TimerManager::ramp(const ChildTimer* timer) const {
    const auto found = ramps_.find(timer);
    return found != ramps_.end() ? &found->second : nullptr;
}

void TimerManager::timer_destroyed(const Timer* timer) {
    for (TimerManager* manager : live_managers()) {
        std::erase_if(manager->ramps_, [timer](const auto& entry) { return entry.second.clock == timer; });
    }
}

void TimerManager::child_timer_destroyed(const ChildTimer* timer) {
    for (TimerManager* manager : live_managers()) manager->ramps_.erase(timer);
}

}  // namespace kvr
