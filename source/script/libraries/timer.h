// Timers: trees of float-second clocks advanced once per frame.
//
// A Timer accumulates time and hands every step on to its child timers, in
// the order in which they joined. A ChildTimer follows a parent timer: it
// scales the parent's step by its multiplier, limits it to its maximum step
// (only from above: a negative multiplier runs time backwards), steps 0
// while paused, and passes its own step on to its children. The timer
// manager (timer_manager.h) owns the roots of the global tree; other
// objects own timers of their own and hang child timers under them.
//
// Ownership: a parent does not own its children. A child stands in its
// parent's list exactly while it names that parent. Destroying a parent
// detaches its children (they keep their time and stop stepping until they
// get another parent); destroying a child takes it out of its parent's
// list and drops any multiplier ramp of the timer manager on it.
//
// Copy assignment copies time and delta time (a child timer also its
// parent, multiplier, pause flag, follow flag and maximum step) and renews
// the script identity; the child list is never copied, so every child
// stays in exactly one list.
//
// Timers are script-visible ("<Timer>", "<ChildTimer>"); a timer argument
// of a bound method converts void to null and any other value to an error
// "Value is not of type <Timer> it is of type ...".
//
// Main thread only; no locks. Times and steps are float seconds.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "script/class.h"

namespace kvr {

class Timer;

// The part of a child timer that its parent sees.
class ChildTimerBase {
public:
    ChildTimerBase() = default;
    ChildTimerBase(const ChildTimerBase&) = delete;
    ChildTimerBase& operator=(const ChildTimerBase&) = delete;
    // Leaves the current parent's list.
    virtual ~ChildTimerBase();

    // Leaves the current parent's list and joins p's at its end (null: no
    // parent). Setting the same parent again moves the child to the end.
    virtual void set_parent(Timer* p);
    virtual void advance(float step) = 0;
    virtual void set_time(float t) = 0;

    Timer* parent() const { return parent_; }

private:
    friend class Timer;
    Timer* parent_ = nullptr;
};

class Timer : public Class<Timer> {
public:
    static constexpr std::uint32_t class_id = 0xefb47773;
    static constexpr std::string_view script_name = "Timer";
    static void register_members(script::MemberSet& set);

    Timer() = default;
    Timer(const Timer&) = delete;
    // time and delta_time; the child list stays this timer's own.
    Timer& operator=(const Timer& other);
    // Detaches the children; drops the manager's ramps measured by it.
    ~Timer() override;

    float time() const { return time_; }
    float delta_time() const { return delta_time_; }

    // time += step, delta_time = step, then every child advances by step.
    void advance(float step);
    void advance_children(float step);
    // time = 0 (delta_time stays), then set_children_time(0).
    void reset();
    // Every child receives set_time(t); this timer's time is unchanged.
    void set_children_time(float t);

    // Appends; a child already in the list is moved to the end.
    void add_child(ChildTimerBase* child);
    // Removes the child when it is in the list.
    void remove_child(ChildTimerBase* child);
    const std::vector<ChildTimerBase*>& children() const { return children_; }

protected:
    float time_ = 0.0f;
    float delta_time_ = 0.0f;

private:
    std::vector<ChildTimerBase*> children_;
};

class ChildTimer : public Class<ChildTimer, Timer>, public ChildTimerBase {
public:
    static constexpr std::uint32_t class_id = 0xd2533b05;
    static constexpr std::string_view script_name = "ChildTimer";
    static void register_members(script::MemberSet& set);

    static constexpr float unlimited_step = std::numeric_limits<float>::max();

    // Joins parent (which may be null: a timer that nothing advances).
    explicit ChildTimer(Timer* parent, bool follows_parent_time = true);
    ChildTimer(const ChildTimer&) = delete;
    // Timer's assignment, then other's parent, then its settings.
    ChildTimer& operator=(const ChildTimer& other);
    // Leaves the parent; drops the manager's ramp of this timer.
    ~ChildTimer() override;

    // The base behaviour, then delta_time = p's, and with
    // follows_parent_time also set_time(p's time). Null just detaches.
    void set_parent(Timer* p) override;
    // One step: dt * multiplier, at most max_step, 0 while paused; then the
    // children advance by that step.
    void advance(float dt) override;
    // With follows_parent_time: time = t and every child gets set_time(t);
    // otherwise nothing changes. delta_time is never changed.
    void set_time(float t) override;

    float multiplier() const { return multiplier_; }
    void set_multiplier(float m) { multiplier_ = m; }
    bool is_paused() const { return paused_; }
    void pause() { paused_ = true; }
    void play() { paused_ = false; }
    float max_step() const { return max_step_; }
    void set_max_step(float s) { max_step_ = s; }
    bool follows_parent_time() const { return follows_parent_time_; }

private:
    float multiplier_ = 1.0f;
    bool paused_ = false;
    bool follows_parent_time_ = true;
    float max_step_ = unlimited_step;
};

}  // namespace kvr
