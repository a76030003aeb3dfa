// Method values: a member of a value bound to that value ("s.format" read
// as a value). Calling one calls the target's call_method with the stored
// member id, so a string method can be read, kept and called later.
//
// The payload is a slot of the method store, which holds the target (with a
// counted reference) and the member id. A freed slot keeps its target until
// the slot is reused. The class object and its store are made together on
// first use and never destroyed. Main thread only.
#pragma once

#include "script/stored_class.h"

namespace kvr::script {

struct IdMethodEntry {
    ScriptValue target;
    idstring member;
};

class ClassIdMethod final : public StoredClass<IdMethodEntry> {
public:
    static ClassIdMethod& instance();
    // A method value bound to `target` and `member`, one reference counted.
    static ScriptValue make_value(const ScriptValue& target, idstring member);

    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;
    std::string type_name(std::uint32_t payload) override;
};

}  // namespace kvr::script
