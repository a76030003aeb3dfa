#include "utility/memory/thread_block_cache.h"

#include "utility/memory/allocator.h"
#include "utility/memory/small_heap_allocator.h"

namespace kvr {

void ThreadBlockCache::bind(const Source& source) noexcept {
    if (state_ != State::unbound) return;
    source_ = source;
    for (std::size_t bin = 0; bin < bin_count; ++bin) bins_[bin].room = limit_for(bin);
    state_ = State::bound;
}

void* ThreadBlockCache::refill(std::size_t bin) noexcept {
    const std::uint32_t limit = limit_for(bin);
    if (state_ != State::bound || limit == 0) return nullptr;
    SmallHeapAllocator* pool = pool_of(bin);
    const std::size_t size = bin_bytes(bin);
    AllocationGuard guard(*source_.lock);
    void* first = pool->allocate_served(size);
    if (first == nullptr) return nullptr;
    // Half the limit in all, so that the requests and releases that follow
    // find room either way before the lock is taken again.
    for (std::uint32_t taken = 1; taken < limit / 2; ++taken) {
        void* block = pool->allocate_served(size);
        if (block == nullptr || !keep(block, bin)) {
            if (block != nullptr) pool->free(block);
            break;
        }
    }
    return first;
}

bool ThreadBlockCache::keep_after_overflow(void* block, std::size_t bin) noexcept {
    const std::uint32_t limit = limit_for(bin);
    if (state_ != State::bound || limit == 0) return false;
    if (bins_[bin].room == 0) {
        AllocationGuard guard(*source_.lock);
        give_back(bin, limit / 2);
    }
    return keep(block, bin);
}

// Under the lock.
void ThreadBlockCache::give_back(std::size_t bin, std::uint32_t blocks) noexcept {
    SmallHeapAllocator* pool = pool_of(bin);
    for (std::uint32_t given = 0; given < blocks; ++given) {
        void* block = take(bin);
        if (block == nullptr) return;
        pool->free(block);
    }
}

void ThreadBlockCache::end() noexcept {
    if (state_ == State::bound) {
        AllocationGuard guard(*source_.lock);
        for (std::size_t bin = 1; bin < bin_count; ++bin) give_back(bin, limit_for(bin));
    }
    for (Bin& kept : bins_) kept = Bin{};
    state_ = State::ended;
}

}  // namespace kvr
