// Script calls recorded now and made later, at a point where scripts may
// change anything: physics contacts raised while the physics world steps,
// button changes found while controllers are scanned.
//
// DeferredCall: one call (the script runtime's record, which also serves
// the input controllers' callbacks): a function value called with the
// arguments, or the object's member of that name looked up when the call is
// made; nothing is called, silently, when the object or the function is not
// true or an argument refers to a native object destroyed since the push,
// so a script never receives a dead object.
//
// DeferredCallQueue: first in, first out. Every record sits in a storage
// block of its own that never moves while the record is queued (growth of
// the slot table moves only pointers), so a call may push further calls
// onto its own queue: they run in the same run(), after those already
// waiting. A call is removed only after it returned: an error it raises
// leaves run() at once with the failing call still in front and the calls
// behind it queued. Storage blocks are kept and reused by later pushes;
// clear() and the destructor drop the calls unrun and free the storage.
// A call that clears its own queue ends nothing but the calls that were
// behind it: what it pushes after the clear still runs in the same run().
// Owners never run a queue from inside one of its own calls.
//
// The table starts at 8 slots when the first call is pushed and grows by
// half its size (at least 8): 8, 16, 24, 36, 54, ...; a table of N slots
// holds at most N - 1 calls.
//
// Errors of the called functions pass through run unchanged. Main thread
// only, like the values held.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "script/deferred_call.h"
#include "script/script_value.h"

using DeferredCall = kvr::script::DeferredCall;

class DeferredCallQueue {
public:
    using ScriptValue = kvr::script::ScriptValue;

    static constexpr std::uint32_t minimum_growth = 8;

    DeferredCallQueue() = default;
    DeferredCallQueue(const DeferredCallQueue&) = delete;
    DeferredCallQueue& operator=(const DeferredCallQueue&) = delete;
    ~DeferredCallQueue() { clear(); }

    // Appends a copy at the back.
    void push(const DeferredCall& call);
    void push(ScriptValue function, kvr::script::ArgumentList arguments);
    // Invokes and removes the calls from the front until none is left.
    void run();
    // Destroys every call unrun and frees all storage: as new.
    void clear();

    bool empty() const { return count_ == 0; }
    std::uint32_t size() const { return count_; }
    std::uint32_t table_size() const { return static_cast<std::uint32_t>(slots_.size()); }
    // Slots that hold storage (queued or kept for reuse).
    std::uint32_t storage_count() const;
    // The queued call at that position from the front; valid below size().
    const DeferredCall& at(std::uint32_t position) const;

private:
    using Storage = std::optional<DeferredCall>;

    void grow();
    std::uint32_t wrap(std::uint32_t index) const {
        return index >= slots_.size() ? index - static_cast<std::uint32_t>(slots_.size()) : index;
    }

    std::vector<std::unique_ptr<Storage>> slots_;
    std::uint32_t front_ = 0;
    std::uint32_t count_ = 0;
    // Counts clear(), so that run() notices a call that cleared its queue.
    std::uint32_t clears_ = 0;
};
