#include "script/member_class.h"

namespace kvr::script {

MemberClass& MemberClass::instance() {
    static MemberClass* const object = new MemberClass;
    return *object;
}

ScriptValue MemberClass::make_reference(const ScriptValue& target) {
    return make_value(static_cast<std::uint32_t>(store_.store(target)));
}

ScriptValue ScriptValue::make_member_reference() const { return MemberClass::instance().make_reference(*this); }

void MemberClass::add_ref(std::uint32_t payload) { store_.add_ref(static_cast<std::int32_t>(payload)); }
void MemberClass::release(std::uint32_t payload) { store_.release(static_cast<std::int32_t>(payload)); }
float MemberClass::to_number(std::uint32_t) { return 0.0f; }
std::string MemberClass::to_string(std::uint32_t) { return "<member>"; }
bool MemberClass::to_bool(std::uint32_t) { return true; }
std::string MemberClass::type_name(std::uint32_t) { return "<member>"; }

ScriptValue MemberClass::call(std::uint32_t payload, ArgumentList& arguments) {
    if (arguments.empty()) throw TSError("A member reference needs the member name as its argument");
    const idstring member = arguments.front().to_id();
    // A copy: the lookup may make new references and grow the store.
    const ScriptValue target = store_.at(static_cast<std::int32_t>(payload));
    return target.get_member(member, false);
}

}  // namespace kvr::script
