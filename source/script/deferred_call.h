// Script calls queued now and made later, when running them is safe.
//
// A DeferredCall holds a function value, an object value, a member name and
// its own copies of the arguments. Running it: when the object value is
// true, the function is the object's member of that name; a call with an
// argument that refers to a native object destroyed in the meantime is
// dropped; a function value that is void or false is not called; otherwise
// the function is called with the arguments.
//
// A DeferredCallQueue runs its calls in the order pushed. Each call is taken
// off the queue before it runs, so a call may push further calls (they run
// in the same pass) and an error thrown by a call leaves the calls behind it
// queued. Destroying or clearing a queue drops its calls without running
// them.
//
// Errors of the called script functions pass through run unchanged. Main
// thread only, like the values held.
#pragma once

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
    // Runs and removes the calls until the queue is empty.
    void run();
    void clear() { calls_.clear(); }
    bool empty() const { return calls_.empty(); }
    std::size_t size() const { return calls_.size(); }

private:
    std::deque<DeferredCall> calls_;
};

}  // namespace kvr::script
