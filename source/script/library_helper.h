// Native objects that scripts can see.
//
// LibraryHelper is the base of every such object. Scripts reach it through
// values of LibraryHelper::CppClass whose payload is the object's handle in
// the ObjectHandleTable (object_handle_table.h); the object gets its handle
// the first time a value is made for it (publish) and loses it when the
// last value goes (on_unregistered) or when it is destroyed. The native
// owner owns the object and may destroy it at any time: values that still
// refer to it then see a destroyed object ("<destroyed c++class>") and never
// reach freed memory. Objects that belong to the scripts delete themselves
// in on_unregistered.
//
// What scripts can do with an object is its class's member table
// (member_set.h), answered by member_set. A class becomes script-visible by
// deriving from kvr::Class (script/class.h), which writes those overrides
// from the class's constants.
//
// Because a LibraryHelper is a Library, any script-visible object can also
// stand as a named global scope.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "script/library.h"
#include "script/script_value.h"

namespace kvr::script {

class MemberSet;

// A new member table, filled by the registration function; never freed
// (member_set.cpp).
MemberSet* make_member_set(void (*register_members)(MemberSet&));

// The one member table of class T (member_set.h), made on first use by
// T::register_members. Empty: classes derive from it to name their table.
template <class T>
class StaticMemberSet {
public:
    static MemberSet& members() {
        static MemberSet* const table = create();
        return *table;
    }

    // A new table filled by T::register_members.
    static MemberSet* create() { return make_member_set(&T::register_members); }
};

class LibraryHelper : public Library, public ScriptInterface {
public:
    class CppClass;

    LibraryHelper() = default;
    // A copy is a new script identity: no handle, void tag.
    LibraryHelper(const LibraryHelper& other);
    // Keeps this object's tag; drops its handle as destruction does.
    LibraryHelper& operator=(const LibraryHelper& other);
    // Values that still refer to the object see it destroyed from now on.
    ~LibraryHelper() override;

    // Library: the member table is the scope.
    bool has_member(idstring member) override;
    ScriptValue to_value() override { return make_value(); }
    // A bound-member value for this object; void when the table lacks it.
    ScriptValue get_member(idstring member) override;

    virtual bool is_a(std::uint32_t class_id) const;
    // The object viewed as the class with that id, as its ScriptInterface
    // part; null when it is no such class.
    virtual void* cast_to(std::uint32_t class_id);
    // Called once the object got a handle.
    virtual void on_registered();
    // Called when the last script value let go and the handle was freed.
    // The object may delete itself here; it must not throw.
    virtual void on_unregistered();
    // The type text, by convention the class name in angle brackets.
    virtual std::string description() const = 0;
    // The order of values of native objects: by default by address.
    virtual bool less(const LibraryHelper& other) const;
    // Throws TSError "Can't call this thing " + description.
    virtual ScriptValue call(ArgumentList& arguments);
    virtual MemberSet& member_set() = 0;
    // The class's fixed id; 0 for a class without one.
    virtual std::uint32_t class_id() const;

    // Gives the object a handle when it has none.
    void publish();
    // A value for this object, one reference counted; publishes first.
    ScriptValue make_value();

    std::int32_t handle() const { return handle_; }
    const ScriptValue& tag() const { return tag_; }
    void set_tag(ScriptValue tag) { tag_ = std::move(tag); }

    // The one class object of values that refer to native objects.
    static CppClass& cpp_class();

protected:
    ScriptInterface* script_interface() { return this; }

private:
    friend class ObjectHandleTable;
    // Gives up the object's own count on its slot and empties the slot.
    void drop_handle();

    std::int32_t handle_ = -1;
    ScriptValue tag_;
};

class LibraryHelper::CppClass final : public ScriptClass {
public:
    void add_ref(std::uint32_t payload) override;
    void release(std::uint32_t payload) override;
    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    // Throws TSError "Can't call this thing <destroyed c++class>" once the
    // object is gone.
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;
    // Once the object is gone these throw the base errors, which name
    // "<destroyed c++class>".
    ScriptValue get_tag(std::uint32_t payload) override;
    void set_tag(std::uint32_t payload, ScriptValue value) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
    bool less(std::uint32_t payload, ScriptValue right) override;
    std::string type_name(std::uint32_t payload) override;
    void* cast_to(std::uint32_t payload, std::uint32_t class_id) override;
};

}  // namespace kvr::script
