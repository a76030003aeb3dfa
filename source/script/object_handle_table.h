// The object handle table: how script values refer to native objects.
//
// Scripts never hold a native pointer. A value that refers to a native
// object (a LibraryHelper) carries a handle, a slot of this one process-wide
// table. objects[h] is the object, or null once the native owner destroyed
// it; counts[h] is the number of script values that refer to h, plus one for
// the object itself while it lives and holds h. So a stale value finds null
// and reports a destroyed object instead of touching freed memory.
//
// When only the object's own count is left (the last script value went),
// the slot is freed, the object's handle becomes -1 and its on_unregistered
// is called; objects that belong to the scripts delete themselves there. A
// slot whose object is gone returns to the free list when its last value
// goes, without calling anything on the object.
//
// The table also keeps the objects retired and waiting for the next safe
// point (library_helper.h: dispose, safe_point), since what a value may
// still name must outlive the value's slot.
//
// The table is constant-initialised and never destroyed, so values held by
// static objects stay valid at exit. Handles are trusted (debug assertions
// only). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "script/value_store.h"

namespace kvr::script {

class LibraryHelper;

class ObjectHandleTable {
public:
    static ObjectHandleTable& instance();

    // A slot with a null object and count 0 (the free-list head, else a new
    // slot); the caller fills it (LibraryHelper::publish).
    std::int32_t allocate();

    // The object of a handle; null once it was destroyed.
    LibraryHelper* object(std::int32_t handle) { return store_.at(handle); }

    void add_ref(std::int32_t handle) { store_.add_ref(handle); }

    // Drops one script reference. May run the object's on_unregistered,
    // which must not throw (values are released in destructors).
    void release(std::int32_t handle) {
        LibraryHelper* const object = store_.at(handle);
        if (store_.release(handle) == 1 && object) unregister(handle, object);
    }

    std::int32_t count(std::int32_t handle) const { return store_.count(handle); }
    std::int32_t live() const { return store_.live(); }
    std::int32_t free_head() const { return store_.free_head(); }

    // Disposed objects and actions waiting for the next safe point.
    std::size_t pending() const { return pending_.size(); }

private:
    friend class LibraryHelper;
    friend struct ObjectHandleTableHolder;
    friend void dispose(LibraryHelper* object);
    friend void at_safe_point(std::function<void()> action);
    friend void safe_point() noexcept;

    // One thing to do at the safe point: delete the object, else run the
    // action.
    struct Pending {
        LibraryHelper* object = nullptr;
        std::function<void()> action;
    };

    constexpr ObjectHandleTable() = default;

    void unregister(std::int32_t handle, LibraryHelper* object);

    ValueStore<LibraryHelper*> store_;
    std::vector<Pending> pending_;
    // Ends under way (LibraryHelper::retire), and a safe point under way.
    std::int32_t retiring_ = 0;
    bool freeing_ = false;
};

// Holds the one table without ever destroying it.
struct ObjectHandleTableHolder {
    union {
        ObjectHandleTable table;
    };
    constexpr ObjectHandleTableHolder() : table() {}
    ~ObjectHandleTableHolder() {}
};

namespace detail {
extern constinit ObjectHandleTableHolder object_handle_table;
}

inline ObjectHandleTable& ObjectHandleTable::instance() { return detail::object_handle_table.table; }

}  // namespace kvr::script
