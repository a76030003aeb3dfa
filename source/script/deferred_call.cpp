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
        DeferredCall call = std::move(calls_.front());
        calls_.pop_front();
        call.run();
    }
}

}  // namespace kvr::script
