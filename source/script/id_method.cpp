#include "script/id_method.h"

namespace kvr::script {

ClassIdMethod& ClassIdMethod::instance() {
    static ClassIdMethod* const object = new ClassIdMethod;
    return *object;
}

ScriptValue ClassIdMethod::make_value(const ScriptValue& target, idstring member) {
    return instance().make_stored(IdMethodEntry{target, member});
}

std::string ClassIdMethod::to_string(std::uint32_t) { return "<method>"; }
bool ClassIdMethod::to_bool(std::uint32_t) { return true; }
std::string ClassIdMethod::type_name(std::uint32_t) { return "<method>"; }

ScriptValue ClassIdMethod::call(std::uint32_t payload, ArgumentList& arguments) {
    // Copied out: the call may take new method slots and move the store.
    const IdMethodEntry entry = element(payload);
    return entry.target.call_method(entry.member, arguments);
}

}  // namespace kvr::script
