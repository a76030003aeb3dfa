#include "script/id_method.h"

namespace kvr::script {

ClassIdMethod& ClassIdMethod::instance() {
    static ClassIdMethod* const object = new ClassIdMethod;
    return *object;
}

ScriptValue ClassIdMethod::make_value(const ScriptValue& target, idstring member) {
    ClassIdMethod& cls = instance();
    const std::int32_t index = cls.store_.store(Entry{target, member});
    return cls.ScriptClass::make_value(static_cast<std::uint32_t>(index));
}

void ClassIdMethod::add_ref(std::uint32_t payload) { store_.add_ref(static_cast<std::int32_t>(payload)); }
void ClassIdMethod::release(std::uint32_t payload) { store_.release(static_cast<std::int32_t>(payload)); }
std::string ClassIdMethod::to_string(std::uint32_t) { return "<method>"; }
bool ClassIdMethod::to_bool(std::uint32_t) { return true; }
std::string ClassIdMethod::type_name(std::uint32_t) { return "<method>"; }

ScriptValue ClassIdMethod::call(std::uint32_t payload, ArgumentList& arguments) {
    // Copied out: the call may take new method slots and move the store.
    const Entry entry = store_.at(static_cast<std::int32_t>(payload));
    return entry.target.call_method(entry.member, arguments);
}

}  // namespace kvr::script
