// Member references: the values that the member "member" of any value
// answers. Calling one with a name x reads member x of the referred value
// (void when it has none), so scripts can look members up by computed name.
//
// The payload is a slot of the class's store, which holds the referred
// value. The class object and its store are made together on first use and
// never destroyed. Main thread only.
#pragma once

#include "script/stored_class.h"

namespace kvr::script {

class MemberClass final : public StoredClass<ScriptValue> {
public:
    static MemberClass& instance();
    // A reference to `target`, one reference counted.
    ScriptValue make_reference(const ScriptValue& target);

    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    // The first argument's id names the member; throws TSError without one.
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;
    std::string type_name(std::uint32_t payload) override;
};

}  // namespace kvr::script
