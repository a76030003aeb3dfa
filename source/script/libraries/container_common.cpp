#include "script/libraries/container_common.h"

namespace kvr::script {

ScriptValue call_script_function(const ScriptValue& function, ArgumentList arguments) {
    // A copy: the call may drop the container that holds the function.
    const ScriptValue callee = function;
    return callee.call(arguments);
}

}  // namespace kvr::script
