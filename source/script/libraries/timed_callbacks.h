// Lists of timed callbacks: script functions called again and again after
// a fixed interval of the list's own clock, a given number of times or
// until removed.
//
// A ScriptTCList's clock moves only when its owner calls update(step). The
// application owns three lists (script_owned clear) and steps them from its
// frame; scripts make their own with the Containers library's
// "callback_handler" (script_owned set: deleted with the last script value).
//
// The list owns its callbacks. A callback is in `callbacks` (active) or in
// `removed` (taken out, deleted at the end of the next update, by clear or
// with the list). An update visits a snapshot of the active callbacks in
// address order; a callback fires at most once per update, when
// last_time + interval <= clock, with three arguments: itself, the clock
// and the time since its last firing, both times 1/4800.
//
// Changes from inside an update: nothing is deleted before the outermost
// update of the list ends. "clear" takes every callback out at once (the
// cleared ones get no further turn) and deletes them then; a script-owned
// list whose last script value goes during its update deletes itself then.
//
// Failures: an error of a callback's function leaves update at once; the
// clock has moved, that callback's count was counted down and its
// last_time is unchanged, later callbacks get no turn, and `removed` waits
// for the next update. "remove" of anything not active does nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "script/class.h"

namespace kvr::script {

class ScriptTimedCallback : public Class<ScriptTimedCallback> {
public:
    static constexpr std::uint32_t class_id = 0x702d03dc;
    static constexpr std::string_view script_name = "ScriptTimedCallback";
    // No script members: scripts hold callbacks only to remove them.
    static void register_members(MemberSet&) {}

    ScriptTimedCallback(ScriptValue function, float interval, std::int32_t count, float last_time)
        : interval_(interval), last_time_(last_time), function_(std::move(function)), count_(count) {}
    // A copy (of a list) has no handle of its own yet.
    ScriptTimedCallback(const ScriptTimedCallback&) = default;
    ScriptTimedCallback& operator=(const ScriptTimedCallback&) = delete;

    // One turn at the clock value now: fires when due.
    void update(float now);

    float interval() const { return interval_; }
    float last_time() const { return last_time_; }
    void set_last_time(float time) { last_time_ = time; }
    const ScriptValue& function() const { return function_; }
    std::int32_t count() const { return count_; }

    // The scale of the time arguments, 1/4800 as a float.
    static constexpr float time_scale = 0.00020833334f;

private:
    float interval_;
    float last_time_;
    ScriptValue function_;
    std::int32_t count_;  // firings left; 0 or below is never counted down
};

class ScriptTCList : public Class<ScriptTCList> {
public:
    static constexpr std::uint32_t class_id = 0x33f00db4;
    static constexpr std::string_view script_name = "ScriptTCList";
    static void register_members(MemberSet& set);

    explicit ScriptTCList(bool script_owned) : script_owned_(script_owned) {}
    // Same flag and clock, a copy of every active callback.
    ScriptTCList(const ScriptTCList& other);
    ScriptTCList& operator=(const ScriptTCList&) = delete;
    ~ScriptTCList() override;

    void on_unregistered() override;

    // Script members.
    ScriptTimedCallback* add(ScriptValue function, float interval, int count);
    void remove(ScriptTimedCallback* callback);
    void update(float step);
    void clear();
    void reset();
    ScriptTCList* copy() const;

    float time() const { return time_; }
    bool script_owned() const { return script_owned_; }
    const std::set<ScriptTimedCallback*>& callbacks() const { return callbacks_; }
    const std::set<ScriptTimedCallback*>& removed() const { return removed_; }

private:
    struct UpdateScope;

    bool script_owned_;
    float time_ = 0.0f;
    std::set<ScriptTimedCallback*> callbacks_;
    std::set<ScriptTimedCallback*> removed_;
    // Callbacks cleared while an update ran, deleted when it ends.
    std::vector<ScriptTimedCallback*> cleared_;
    int updating_ = 0;  // depth of running updates
    bool delete_when_updated_ = false;
};

}  // namespace kvr::script
