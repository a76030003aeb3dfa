// Counted shared pointers whose counts live in one process-wide table.
//
// A SharedPtr holds a heap object and a slot of the RefCountTable; every
// shared pointer to one object holds the same slot, and the last one to let
// go deletes the object. Keeping the counts outside the object lets any heap
// type be shared without a base class (archives share their data stores so).
//
// Threads: the table is shared by all threads and every operation takes its
// lock, so copies of one shared pointer may be made and dropped on different
// threads; one SharedPtr object itself is used by one thread at a time. The
// object is deleted after the lock is released, so its destructor may drop
// shared pointers of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace kvr {

class RefCountTable {
public:
    // The process's table, made on first use and never destroyed, so shared
    // pointers stay usable in static destructors.
    static RefCountTable& instance();

    RefCountTable() = default;
    RefCountTable(const RefCountTable&) = delete;
    RefCountTable& operator=(const RefCountTable&) = delete;

    // A slot with the count 1: the last freed slot, else a new one at the end.
    // Growing may throw std::bad_alloc; the table is then unchanged.
    std::int32_t allocate();
    // Adds 1 to a slot in use and answers the new count.
    std::int32_t add_ref(std::int32_t slot);
    // Subtracts 1 and answers the new count; at 0 the slot is freed.
    // Slots not in use must never be passed (not checked).
    std::int32_t release(std::int32_t slot);

    // The number of slots, in use or free.
    std::int32_t length() const;

private:
    mutable std::mutex lock_;
    // A slot in use holds its count; a free one the index of the next free
    // slot, the list ending at the array's length.
    std::vector<std::int32_t> counts_;
    std::int32_t free_head_ = 0;
};

template <class T>
class SharedPtr {
public:
    SharedPtr() = default;
    // Takes ownership of a newly made object (deleted again should the table
    // fail to grow).
    explicit SharedPtr(T* pointer) : pointer_(pointer) {
        if (pointer_ == nullptr) return;
        try {
            slot_ = RefCountTable::instance().allocate();
        } catch (...) {
            delete pointer_;
            throw;
        }
    }
    SharedPtr(const SharedPtr& other) : pointer_(other.pointer_), slot_(other.slot_) {
        if (pointer_ != nullptr) RefCountTable::instance().add_ref(slot_);
    }
    SharedPtr& operator=(const SharedPtr& other) {
        if (slot_ == other.slot_) return *this;
        // Counted before the old object goes: it may hold other.
        T* const pointer = other.pointer_;
        const std::int32_t slot = other.slot_;
        if (pointer != nullptr) RefCountTable::instance().add_ref(slot);
        reset();
        pointer_ = pointer;
        slot_ = slot;
        return *this;
    }
    ~SharedPtr() { reset(); }

    // Lets go of the object, deleting it when this was the last holder.
    void reset() {
        T* const pointer = pointer_;
        const std::int32_t slot = slot_;
        pointer_ = nullptr;
        slot_ = -1;
        if (pointer != nullptr && RefCountTable::instance().release(slot) == 0) delete pointer;
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    T& operator*() const { return *pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // The table slot shared by all holders; -1 without an object.
    std::int32_t slot() const { return slot_; }

private:
    T* pointer_ = nullptr;
    std::int32_t slot_ = -1;
};

}  // namespace kvr
