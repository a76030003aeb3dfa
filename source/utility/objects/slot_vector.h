// Small integer ids that stay valid while others come and go.
//
// SlotVector<T> hands out ids for values: an id stays valid until it is
// released, and released ids are reused, the one released last first (a
// free list threaded through the free slots). Walking it visits the slots in
// use in slot order.
//
// SlotMap<T, id> keeps its records packed in one dense array, so that
// walking every record touches no holes, and maps each id to the record's
// position; every record holds its own id in the member `id` names. Removing
// a record moves the last one into its place; no other id changes.
//
// Callers test contains before they release or read an id. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvr {

template <class T>
class SlotVector {
public:
    // add's id for value.
    std::int32_t add(T value) {
        ++live_;
        if (free_head_ == end_of_list) {
            slots_.push_back({std::move(value), in_use});
            return static_cast<std::int32_t>(slots_.size()) - 1;
        }
        const std::int32_t id = free_head_;
        Slot& slot = slots_[static_cast<std::size_t>(id)];
        free_head_ = slot.next_free;
        slot = {std::move(value), in_use};
        return id;
    }
    // The slot's value stays as it was until the id is reused.
    void release(std::int32_t id) {
        --live_;
        slots_[static_cast<std::size_t>(id)].next_free = free_head_;
        free_head_ = id;
    }
    bool contains(std::int32_t id) const {
        return id >= 0 && id < static_cast<std::int32_t>(slots_.size()) &&
               slots_[static_cast<std::size_t>(id)].next_free == in_use;
    }
    T& operator[](std::int32_t id) { return slots_[static_cast<std::size_t>(id)].value; }
    const T& operator[](std::int32_t id) const { return slots_[static_cast<std::size_t>(id)].value; }

    // f(id, value) for every slot in use, in slot order.
    template <class F>
    void for_each(F&& f) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].next_free == in_use) f(static_cast<std::int32_t>(i), slots_[i].value);
        }
    }
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].next_free == in_use) f(static_cast<std::int32_t>(i), slots_[i].value);
        }
    }

    void clear() {
        slots_.clear();
        free_head_ = end_of_list;
        live_ = 0;
    }
    // Slots in use.
    std::int32_t size() const { return live_; }
    // Slots in use and free.
    std::int32_t slot_count() const { return static_cast<std::int32_t>(slots_.size()); }

private:
    static constexpr std::int32_t in_use = -1;
    static constexpr std::int32_t end_of_list = -2;

    struct Slot {
        T value;
        // in_use, or the next free slot (end_of_list at the end).
        std::int32_t next_free;
    };

    std::vector<Slot> slots_;
    std::int32_t free_head_ = end_of_list;
    std::int32_t live_ = 0;
};

template <class T, std::int32_t T::*id_field>
class SlotMap {
public:
    std::int32_t add(T record) {
        records_.push_back(std::move(record));
        const std::int32_t id = slots_.add(static_cast<std::int32_t>(records_.size()) - 1);
        records_.back().*id_field = id;
        return id;
    }
    // Nothing for an id not in use.
    void remove(std::int32_t id) {
        if (!slots_.contains(id)) return;
        const std::int32_t last = records_.back().*id_field;
        if (slots_[last] != slots_[id]) {
            std::swap(slots_[last], slots_[id]);
            std::swap(records_[static_cast<std::size_t>(slots_[last])], records_.back());
        }
        records_.pop_back();
        slots_.release(id);
    }
    bool contains(std::int32_t id) const { return slots_.contains(id); }
    T& get(std::int32_t id) { return records_[static_cast<std::size_t>(slots_[id])]; }
    const T& get(std::int32_t id) const { return records_[static_cast<std::size_t>(slots_[id])]; }

    // The records, densely, in no particular order.
    std::vector<T>& records() { return records_; }
    const std::vector<T>& records() const { return records_; }
    std::size_t size() const { return records_.size(); }

    // Ids start again at 0.
    void clear() {
        records_.clear();
        slots_.clear();
    }

private:
    SlotVector<std::int32_t> slots_;
    std::vector<T> records_;
};

}  // namespace kvr
