// Script calls queued now and made later, when running them is safe.
//
// A DeferredCall holds a function value, an object value, a member name and
// its own copies of the arguments. Running it: when the object value is
// true, the function is the object's member of that name; a call with an
// argument that refers to a native object destroyed in the meantime is
// dropped; a function value that is void or false is not called; otherwise
// the function is called with the arguments.
//
// A DeferredCallQueue runs its calls in the order pushed. A call stays in
// front while it runs and is removed only after it returned: it may push
// further calls (they run in the same pass), and an error it raises leaves
// run() at once with the failing call still in front and the calls behind it
// queued, so the owner's next run() invokes it again first. Destroying or
// clearing a queue drops its calls without running them; a call that clears
// its own queue ends only the calls that were behind it. Owners never run a
// queue from inside one of its own calls.
//
// Errors of the called script functions pass through run unchanged. Main
// thread only, like the values held.
#pragma once

#include <cstdint>
#include <deque>

#include "script/script_value.h"

namespace kvr::script {

class DeferredCall {
public:
    DeferredCall() = default;
    explicit DeferredCall(ScriptValue function, ScriptValue object = {}, idstring member = {})
        : function_(std::move(function)), object_(std::move(object)), member_(member) {}
    DeferredCall(ScriptValue function, ArgumentList arguments)
        : function_(std::move(function)), arguments_(std::move(arguments)) {}
    // A call of the object's member of that name.
    DeferredCall(ScriptValue object, idstring member, ArgumentList arguments)
        : object_(std::move(object)), member_(member), arguments_(std::move(arguments)) {}

    DeferredCall& add_argument(ScriptValue value) {
        arguments_.push_back(std::move(value));
        return *this;
    }
    const ArgumentList& arguments() const { return arguments_; }

    // See above; answers whether the function was called.
    bool run();

private:
    ScriptValue function_;
    ScriptValue object_;
    idstring member_;
    ArgumentList arguments_;
};

class DeferredCallQueue {
public:
    void push(const DeferredCall& call) { calls_.push_back(call); }
    void push(DeferredCall&& call) { calls_.push_back(std::move(call)); }
    // Moves the other queue's calls to the back, in their order.
    void append(DeferredCallQueue&& other) {
        for (DeferredCall& call : other.calls_) calls_.push_back(std::move(call));
        other.clear();
    }
    // Runs and removes the calls until the queue is empty.
    void run();
    void clear() {
        ++clears_;
        calls_.clear();
    }
    bool empty() const { return calls_.empty(); }
    std::size_t size() const { return calls_.size(); }

private:
    // Pushes keep the references to queued calls valid: the running call
    // stays where it is.
    std::deque<DeferredCall> calls_;
    // Counts clear(), so that run() notices a call that cleared its queue.
    std::uint32_t clears_ = 0;
};

}  // namespace kvr::script
