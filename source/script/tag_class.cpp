#include "script/tag_class.h"

namespace kvr::script {

ClassTag& ClassTag::instance() {
    static ClassTag* const object = new ClassTag;
    return *object;
}

ScriptValue ScriptValue::make_tag_reference(ScriptValue target) {
    return ClassTag::instance().make_stored(std::move(target));
}

ScriptValue ClassTag::tag(std::uint32_t payload) {
    const ScriptValue target = element(payload);
    return target.get_tag();
}

float ClassTag::to_number(std::uint32_t payload) { return tag(payload).to_number(); }
std::string ClassTag::to_string(std::uint32_t payload) { return tag(payload).to_string(); }
bool ClassTag::to_bool(std::uint32_t payload) { return tag(payload).to_bool(); }

void ClassTag::assign(std::uint32_t payload, ScriptValue value) {
    const ScriptValue target = element(payload);
    target.set_tag(std::move(value));
}

ScriptValue ClassTag::call(std::uint32_t payload, ArgumentList& arguments) {
    return tag(payload).call(arguments);
}

ScriptValue ClassTag::get_member(std::uint32_t payload, idstring member, bool throw_if_missing) {
    return tag(payload).get_member(member, throw_if_missing);
}

std::string ClassTag::type_name(std::uint32_t) { return "<tag>"; }
ScriptValue ClassTag::get_value(std::uint32_t payload) { return tag(payload); }

}  // namespace kvr::script
