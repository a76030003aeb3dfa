// The slot pool behind value classes whose payload is an index.
//
// A store holds elements with one reference count each. A free slot's count
// holds the negated index of the next free slot (the last free slot holds
// +1), and free_head is the first free slot or -1. Freed slots are reused
// last-freed first; when none is free a new slot is appended. Stores grow
// one slot at a time and never shrink. A released slot keeps its element
// until the slot is taken again (a store of values keeps its reference
// until then), unless its owner resets it.
//
// Indices are not checked beyond debug assertions: a payload is trusted to
// name a live slot. Main thread only.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvr::script {

template <class T>
class ValueStore {
public:
    // Takes a slot with count 0; its element is whatever it held (a default
    // T for a new slot). The caller writes it and counts the first
    // reference. On failure (out of memory) nothing changes.
    std::int32_t allocate() {
        if (free_head_ == -1) {
            // Room first, so that the count's push cannot fail once the
            // value is in; grown by half, as push_back grows.
            if (counts_.size() == counts_.capacity()) counts_.reserve(counts_.size() + counts_.size() / 2 + 8);
            values_.emplace_back();
            counts_.push_back(0);
            ++live_;
            return static_cast<std::int32_t>(values_.size() - 1);
        }
        const std::int32_t index = free_head_;
        free_head_ = -counts_[index];
        counts_[index] = 0;
        ++live_;
        return index;
    }

    void add_ref(std::int32_t index) {
        assert(valid(index));
        ++counts_[index];
    }

    // Answers the new count; at 0 the slot joins the free list.
    std::int32_t release(std::int32_t index) {
        assert(valid(index) && counts_[index] > 0);
        const std::int32_t count = --counts_[index];
        if (count == 0) {
            counts_[index] = -free_head_;
            free_head_ = index;
            --live_;
        }
        return count;
    }

    T& at(std::int32_t index) {
        assert(valid(index));
        return values_[static_cast<std::size_t>(index)];
    }

    // Allocates a slot and puts the element in it, count 0. The slot's old
    // content is dropped after the new one is in place.
    std::int32_t store(T element) {
        const std::int32_t index = allocate();
        std::swap(values_[static_cast<std::size_t>(index)], element);
        return index;
    }

    // The element at `index`, or null for an index past the end or
    // negative. Compared as addresses, without a count worked out from the
    // ends (a division for most element sizes).
    T* find(std::int32_t index) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(values_.data()) +
                                  std::uintptr_t{static_cast<std::uint32_t>(index)} * sizeof(T);
        if (at >= reinterpret_cast<std::uintptr_t>(values_.data() + values_.size())) return nullptr;
        return reinterpret_cast<T*>(at);
    }

    std::int32_t size() const { return static_cast<std::int32_t>(values_.size()); }
    std::int32_t live() const { return live_; }
    std::int32_t free_head() const { return free_head_; }
    std::int32_t count(std::int32_t index) const { return counts_[static_cast<std::size_t>(index)]; }

private:
    bool valid(std::int32_t index) const { return index >= 0 && index < size(); }

    std::vector<T> values_;
    std::vector<std::int32_t> counts_;
    std::int32_t free_head_ = -1;
    std::int32_t live_ = 0;
};

}  // namespace kvr::script
