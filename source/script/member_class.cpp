#include "script/member_class.h"

namespace kvr::script {

MemberClass& MemberClass::instance() {
    static MemberClass* const object = new MemberClass;
    return *object;
}

ScriptValue MemberClass::make_reference(const ScriptValue& target) { return make_stored(target); }

ScriptValue ScriptValue::make_member_reference() const {
    return MemberClass::instance().make_reference(*this);
}

float MemberClass::to_number(std::uint32_t) { return 0.0f; }
std::string MemberClass::to_string(std::uint32_t) { return "<member>"; }
bool MemberClass::to_bool(std::uint32_t) { return true; }
std::string MemberClass::type_name(std::uint32_t) { return "<member>"; }

ScriptValue MemberClass::call(std::uint32_t payload, ArgumentList& arguments) {
    if (arguments.empty()) throw TSError("A member reference needs the member name as its argument");
    const idstring member = arguments.front().to_id();
    // A copy: the lookup may make new references and grow the store.
    const ScriptValue target = element(payload);
    return target.get_member(member, false);
}

}  // namespace kvr::script
