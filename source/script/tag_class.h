// Tag values: the values that the member "extension" of any value answers.
//
// A tag value is a window onto the tag of the value it refers to (its
// target): reading it reads the target's get_tag, assigning to it writes
// the target's set_tag, and conversions, calls and member lookups act on
// the target's current tag. Native objects carry a tag (LibraryHelper);
// other kinds of value raise their "cannot have tag" / "cannot be tagged"
// errors when the tag is used.
//
// The payload is a slot of the class's store of targets; each slot holds a
// counted reference on its target. A freed slot keeps its target until the
// slot is taken again by a new tag value, so dropping a tag value does not
// release its target at once. Every "extension" access takes a new slot.
//
// The class object and its store are made on first use and never
// destroyed. Main thread only.
#pragma once

#include "script/stored_class.h"

namespace kvr::script {

class ClassTag final : public StoredClass<ScriptValue> {
public:
    static ClassTag& instance();

    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    void assign(std::uint32_t payload, ScriptValue value) override;
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
    std::string type_name(std::uint32_t payload) override;
    ScriptValue get_value(std::uint32_t payload) override;

private:
    friend class ScriptValue;
    // The target's current tag; the target is copied out first because the
    // tag read may take new slots and move the store.
    ScriptValue tag(std::uint32_t payload);
};

}  // namespace kvr::script
