#include "utility/memory/shared_ptr.h"

namespace kvr {

RefCountTable& RefCountTable::instance() {
    static RefCountTable* const table = new RefCountTable;
    return *table;
}

std::int32_t RefCountTable::allocate() {
    std::lock_guard guard(lock_);
    const auto length = static_cast<std::int32_t>(counts_.size());
    if (free_head_ == length) {
        counts_.push_back(1);
        free_head_ = length + 1;
        return length;
    }
    const std::int32_t slot = free_head_;
    free_head_ = counts_[slot];
    counts_[slot] = 1;
    return slot;
}

std::int32_t RefCountTable::add_ref(std::int32_t slot) {
    std::lock_guard guard(lock_);
    return ++counts_[slot];
}

std::int32_t RefCountTable::release(std::int32_t slot) {
    std::lock_guard guard(lock_);
    if (--counts_[slot] > 0) return counts_[slot];
    counts_[slot] = free_head_;
    free_head_ = slot;
    return 0;
}

std::int32_t RefCountTable::length() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int32_t>(counts_.size());
}

}  // namespace kvr
