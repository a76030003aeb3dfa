#include "script/libraries/timed_callbacks.h"

#include <cmath>

#include "script/libraries/container_common.h"
#include "script/script_warning.h"
#include "utility/text/number_text.h"

namespace kvr::script {

void ScriptTimedCallback::update(float now) {
    // Unordered (NaN) counts as not due.
    if (!(interval_ + last_time_ <= now)) return;
    if (count_ > 0) --count_;
    call_script_function(function_, {make_value(), ScriptValue::from_number(now * time_scale),
                                     ScriptValue::from_number((now - last_time_) * time_scale)});
    last_time_ = now;
}

ScriptTimedCallback* ScriptValue::to_script_timed_callback() const {
    return to_native<ScriptTimedCallback>(*this);
}

// The list.

ScriptTCList::ScriptTCList(const ScriptTCList& other)
    : Class(other), script_owned_(other.script_owned_), time_(other.time_) {
    for (const ScriptTimedCallback* callback : other.callbacks_) {
        callbacks_.insert(new ScriptTimedCallback(*callback));
    }
}

ScriptTCList::~ScriptTCList() {
    for (ScriptTimedCallback* callback : callbacks_) delete callback;
    for (ScriptTimedCallback* callback : removed_) delete callback;
    for (ScriptTimedCallback* callback : cleared_) delete callback;
}

void ScriptTCList::on_unregistered() {
    if (!script_owned_) return;
    if (updating_ > 0) {
        delete_when_updated_ = true;
    } else {
        delete this;
    }
}

ScriptTimedCallback* ScriptTCList::add(ScriptValue function, float interval, int count) {
    if (refuse_text_for_function(function, "add", "no callback is added")) return nullptr;
    // Void would be called at its time, and end the run there.
    if (function.is_void()) {
        warn("Timer", "add: no function is given (void); no callback is added");
        return nullptr;
    }
    // Below 0 it would be due at every update: refused, at the calling line.
    if (!(interval >= 0.0f)) {
        warn("Timer", "add: the interval " + format_general(interval, 9) +
                          " is not a time of 0 seconds or more; no callback is added");
        return nullptr;
    }
    auto* const callback = new ScriptTimedCallback(std::move(function), interval, count, time_);
    callbacks_.insert(callback);
    return callback;
}

void ScriptTCList::remove(ScriptTimedCallback* callback) {
    if (callbacks_.erase(callback) != 0) removed_.insert(callback);
}

// Ends one update (also when it throws): the outermost one deletes what
// was taken out, and the list itself when its scripts let go meanwhile.
// Deleting a callback releases its function, which may release the list:
// the list is not touched once deletions begin.
struct ScriptTCList::UpdateScope {
    ScriptTCList& list;
    bool completed = false;

    ~UpdateScope() {
        if (--list.updating_ > 0) return;
        std::vector<ScriptTimedCallback*> doomed;
        doomed.swap(list.cleared_);
        if (completed) {
            doomed.insert(doomed.end(), list.removed_.begin(), list.removed_.end());
            list.removed_.clear();
        }
        if (list.delete_when_updated_) delete &list;
        for (ScriptTimedCallback* callback : doomed) delete callback;
    }
};

void ScriptTCList::update(float step) {
    // An infinite clock would give infinity less infinity, NaN, as the time
    // since a callback's last firing.
    if (!std::isfinite(time_ + step)) {
        warn_once("Timer", "update: the step " + format_general(step, 9) +
                               " takes the clock past the largest time; the clock stays at " +
                               format_general(time_, 9));
        return;
    }
    time_ += step;
    const std::vector<ScriptTimedCallback*> snapshot(callbacks_.begin(), callbacks_.end());
    ++updating_;
    UpdateScope scope{*this};
    for (ScriptTimedCallback* callback : snapshot) {
        // Cleared by an earlier callback: waits for deletion, no more turns.
        if (!callbacks_.contains(callback) && !removed_.contains(callback)) continue;
        callback->update(time_);
        if (callback->count() == 0 && callbacks_.erase(callback) != 0) removed_.insert(callback);
    }
    scope.completed = true;
}

void ScriptTCList::clear() {
    std::vector<ScriptTimedCallback*> doomed(callbacks_.begin(), callbacks_.end());
    doomed.insert(doomed.end(), removed_.begin(), removed_.end());
    callbacks_.clear();
    removed_.clear();
    if (updating_ > 0) {
        cleared_.insert(cleared_.end(), doomed.begin(), doomed.end());
        return;
    }
    for (ScriptTimedCallback* callback : doomed) delete callback;
}

void ScriptTCList::reset() {
    time_ = 0.0f;
    for (ScriptTimedCallback* callback : callbacks_) callback->set_last_time(0.0f);
}

ScriptTCList* ScriptTCList::copy() const {
    auto* const list = new ScriptTCList(*this);
    list->script_owned_ = true;
    return list;
}

}  // namespace kvr::script
