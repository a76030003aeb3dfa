#include "script/deferred_call.h"

#include "script/library_helper.h"

namespace kvr::script {

bool DeferredCall::run() {
    for (const ScriptValue& argument : arguments_) {
        if (argument.is(LibraryHelper::cpp_class()) && !argument.to_bool()) return false;
    }
    ScriptValue function = object_.to_bool() ? object_.get_member(member_, false) : function_;
    if (function.is_void() || !function.to_bool()) return false;
    // The callee may change the list (defaults); the stored one stays.
    ArgumentList arguments = arguments_;
    function.call(arguments);
    return true;
}

void DeferredCallQueue::run() {
    while (!calls_.empty()) {
        const std::uint32_t clears = clears_;
        calls_.front().run();
        // The call cleared its own queue: its record is gone, and what it
        // pushed afterwards has not run yet.
        if (clears == clears_) calls_.pop_front();
    }
}

}  // namespace kvr::script
