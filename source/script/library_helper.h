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
// Ending an object's life is two steps (design.md, "Lifetimes across
// call-outs"). Retiring it (retire) does at once everything anyone can
// observe: on_retire runs its end (it leaves its parent and lists, its
// "destroy" members and signals run), then values that refer to it read
// void and Checked answers null, for good. Freeing its memory waits for a
// safe point, where no native frame can still point at it: an owner that
// destroys an object while scripts or callbacks may be running hands it to
// dispose, which retires it now and deletes it at the next safe_point (the
// engine reaches one after every subsystem step, start and stop). A native
// frame that held the object across a call-out then meets a retired
// object, never freed memory; it asks retired() (or its Checked) before
// acting on it.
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
#include <functional>
#include <memory>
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
    // Retires the object when nobody did; values that still refer to it
    // see it destroyed from now on.
    ~LibraryHelper() override;

    // Ends the object's script life at once (see above); its memory stays
    // for the owner to free. Runs once: later calls, and calls from its own
    // on_retire, do nothing.
    void retire();
    // Retired, or being retired.
    bool retired() const { return life_ != Life::alive; }

    // Library: the member table is the scope.
    bool has_member(idstring member) override;
    ScriptValue to_value() override { return make_value(); }
    // A bound-member value for this object; void when the table lacks it.
    ScriptValue get_member(idstring member) override;
    // The member table's names.
    void member_names(std::vector<std::string>& names) override;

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
    // Whether call does more than refuse: a class that overrides call
    // answers true, so that what keeps a function to call later can refuse
    // the others where it is given (script_warning.h).
    virtual bool answers_calls() const { return false; }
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
    // What the object's end does that anyone can observe; it may run
    // scripts, which still see the object. A class that overrides it calls
    // retire() first thing in its destructor, so that an object destroyed
    // directly ends the same way (the base's destructor would only reach
    // the base's on_retire).
    virtual void on_retire() {}

private:
    friend class ObjectHandleTable;
    enum class Life : std::uint8_t { alive, retiring, retired };

    // Gives up the object's own count on its slot and empties the slot.
    void drop_handle();

    std::int32_t handle_ = -1;
    Life life_ = Life::alive;
    ScriptValue tag_;
};

// Whether the value refers to a native object that is gone (a deleted
// unit): what errors about it say beside "<destroyed c++class>".
bool is_deleted_object(const ScriptValue& value);

// Retires the object now and deletes it at the next safe point; takes
// ownership. Null does nothing.
void dispose(LibraryHelper* object);
template <class T>
void dispose(std::unique_ptr<T> object) {
    dispose(static_cast<LibraryHelper*>(object.release()));
}
// Runs the action at the next safe point, after the objects disposed of
// before it are deleted (to release what they were built on).
void at_safe_point(std::function<void()> action);
// The safe point: deletes the disposed objects and runs the actions, in
// the order they came, including those that the deletions add. Call it only
// where no native frame can point at a disposed object: between subsystem
// steps, at the end of a tool's run, between tests. A call from within the
// deletions or from within an object's end does nothing. Destructors and actions must not throw.
void safe_point() noexcept;

class LibraryHelper::CppClass final : public ScriptClass {
public:
    void add_ref(std::uint32_t payload) override;
    void release(std::uint32_t payload) override;
    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    // Throws TSError "Can't call this thing <destroyed c++class>: the object
    // was deleted" once the object is gone.
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;
    // Once the object is gone these throw the base errors, which name
    // "<destroyed c++class>"; a member looked up says ": the object was
    // deleted" after it.
    ScriptValue get_tag(std::uint32_t payload) override;
    void set_tag(std::uint32_t payload, ScriptValue value) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
    bool less(std::uint32_t payload, ScriptValue right) override;
    std::string type_name(std::uint32_t payload) override;
    void* cast_to(std::uint32_t payload, std::uint32_t class_id) override;
};

}  // namespace kvr::script
