// Script calls recorded now and made later, at a point where scripts may
// change anything: physics contacts raised while the physics world steps,
// button changes found while controllers are scanned.
//
// DeferredCall: one call, held by value with its own references on its
// values: a function value called with the arguments, or (object, member):
// the member of that name looked up on the object when the call is made.
// invoke calls nothing, silently, when the object is gone or false, when it
// has no such member, when the function is not true, or when one of the
// arguments refers to a native object destroyed since the call was made;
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
#include <string>
#include <vector>

#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr::script {
class LibraryHelper;
}  // namespace kvr::script

class DeferredCall {
public:
    using ScriptValue = kvr::script::ScriptValue;
    using ArgumentList = kvr::script::ArgumentList;
    using idstring = kvr::script::idstring;

    // A call of the function; no arguments yet, or a copy of the list.
    explicit DeferredCall(ScriptValue function);
    DeferredCall(ScriptValue function, ArgumentList arguments);
    // A call of the object's member of that name.
    DeferredCall(ScriptValue object, idstring member, ArgumentList arguments);

    // Appends one argument; answers the record so that appends chain.
    DeferredCall& add_argument(const std::string& text);
    DeferredCall& add_argument(const char* text) { return add_argument(std::string(text)); }
    DeferredCall& add_argument(idstring name);  // as a string value
    DeferredCall& add_argument(std::int32_t number);
    DeferredCall& add_argument(const kvr::Vector3& vector);
    // A unit, a body or any script-visible native object; void for null.
    DeferredCall& add_argument(kvr::script::LibraryHelper* object);
    DeferredCall& add_argument(ScriptValue value);

    // Makes the call (see above); its result is dropped.
    void invoke();

    const ScriptValue& function() const { return function_; }
    const ScriptValue& object() const { return object_; }
    idstring member() const { return member_; }
    const ArgumentList& arguments() const { return arguments_; }

private:
    ScriptValue function_;
    ScriptValue object_;
    idstring member_;
    ArgumentList arguments_;
};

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
