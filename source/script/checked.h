// Checked references: how native code holds an object that someone else
// can destroy.
//
// A Checked<T> refers to a script-visible object (a LibraryHelper) the way
// a script value does: through the object's handle in the object handle
// table (object_handle_table.h), counted as one reference. get() answers
// the object while it lives and null once its owner destroyed it. The slot
// is not reused while a reference holds it, so a new object at a dead
// one's address is never taken for it.
//
// Native code never keeps a plain pointer or reference to an object that a
// script, a signal or trigger, an extension member, a callback, a level
// change, a save load or a peer can destroy, across a call that can run a
// script or across frames (docs/architecture.md, "Lifetimes across
// call-outs"). It holds one of these, made BEFORE the call that may
// destroy, and asks it afterwards:
//
//     const script::Checked<Unit> held(&unit);
//     extension->update();  // may delete the unit
//     if (!held) return;
//
// Making one publishes the object (gives it a handle); copies count again.
// One made for a retired object (library_helper.h) answers null.
// Like a script value, it keeps an object that belongs to the scripts (one
// that deletes itself with its last value) alive while held, so an object
// must not hold one to itself. An object that is assigned another's
// contents takes a new script identity and reads as gone here.
//
// Main thread only, like the table.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "script/library_helper.h"
#include "script/object_handle_table.h"

namespace kvr::script {

template <class T>
class Checked {
public:
    Checked() = default;
    // Null refers to nothing.
    explicit Checked(T* object) : object_(object), handle_(hold(object)) {}
    Checked(const Checked& other) : object_(other.object_), handle_(other.handle_) {
        if (handle_ != -1) ObjectHandleTable::instance().add_ref(handle_);
    }
    Checked(Checked&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)), handle_(std::exchange(other.handle_, -1)) {}
    Checked& operator=(Checked other) noexcept {
        std::swap(object_, other.object_);
        std::swap(handle_, other.handle_);
        return *this;
    }
    // May run the on_unregistered of an object that belongs to the scripts,
    // as dropping its last script value does.
    ~Checked() {
        if (handle_ != -1) ObjectHandleTable::instance().release(handle_);
    }

    // The object, or null once it was destroyed (or when none was given).
    T* get() const {
        return handle_ != -1 && ObjectHandleTable::instance().object(handle_) != nullptr ? object_ : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }
    // It was made for an object, which may be gone since.
    bool given() const { return handle_ != -1; }

    void reset(T* object) { *this = Checked(object); }
    // Refers to nothing; needs no complete T.
    void reset() { *this = Checked(); }

private:
    static std::int32_t hold(T* object) {
        if (object == nullptr) return -1;
        static_assert(std::is_base_of_v<LibraryHelper, std::remove_const_t<T>>,
                      "a checked reference needs a script-visible object");
        LibraryHelper* const helper = const_cast<std::remove_const_t<T>*>(object);
        helper->publish();
        // A retired object has no handle and answers null from the start.
        if (helper->handle() == -1) return -1;
        ObjectHandleTable::instance().add_ref(helper->handle());
        return helper->handle();
    }

    T* object_ = nullptr;
    std::int32_t handle_ = -1;
};

}  // namespace kvr::script
