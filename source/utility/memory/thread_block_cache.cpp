#include "utility/memory/thread_block_cache.h"

#include <array>
#include <atomic>

#include "utility/memory/allocator.h"
#include "utility/memory/slot_allocator.h"
#include "utility/memory/small_heap_allocator.h"

namespace kvr {

namespace {

// The caches' marks on their pages, given out in turn: a mark that comes round
// again only makes a page look held before when it was not.
std::atomic<std::uint16_t> last_holder{0};

}  // namespace

void ThreadBlockCache::bind(const Source& source) noexcept {
    if (state_ != State::unbound) return;
    source_ = source;
    do {
        holder_ = static_cast<std::uint16_t>(last_holder.fetch_add(1, std::memory_order_relaxed) + 1);
    } while (holder_ == 0);
    for (std::size_t bin = 0; bin < bin_count; ++bin) {
        bins_[bin].room = limit_for(bin);
        bins_[bin].page = SmallHeapAllocator::no_page;
    }
    slot_room_ = source.slots != nullptr ? most_kept : 0;
    state_ = State::bound;
}

void* ThreadBlockCache::refill(std::size_t bin) noexcept {
    const std::uint32_t limit = limit_for(bin);
    if (state_ != State::bound || limit == 0) return nullptr;
    // Half the limit in all, so that the requests and releases that follow
    // find room either way before the lock is taken again. (The bin is empty.)
    std::array<void*, most_kept / 2> taken;
    std::size_t count;
    {
        AllocationGuard guard(*source_.lock);
        count = pool_of(bin)->take_for_holder(bin_bytes(bin), holder_, bins_[bin].page, taken.data(), limit / 2);
    }
    if (count == 0) return nullptr;
    for (std::size_t i = 1; i < count; ++i) keep(taken[i], bin);
    return taken[0];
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

void* ThreadBlockCache::take_slot() noexcept {
    if (state_ != State::bound || source_.slots == nullptr) return nullptr;
    if (slot_head_ == 0) {
        AllocationGuard guard(*source_.lock);
        for (std::uint32_t taken = 0; taken < most_kept / 2; ++taken) {
            void* slot = source_.slots->allocate(4);
            if (slot == nullptr) break;
            keep_slot_unchecked(slot);
        }
        if (slot_head_ == 0) return nullptr;
    }
    char* slot = source_.slots->base() + slot_head_;
    std::memcpy(&slot_head_, slot, sizeof slot_head_);
    ++slot_room_;
    return slot;
}

bool ThreadBlockCache::keep_slot(void* slot) noexcept {
    if (state_ != State::bound || source_.slots == nullptr) return false;
    if (slot_room_ == 0) {
        AllocationGuard guard(*source_.lock);
        give_back_slots(most_kept / 2);
    }
    keep_slot_unchecked(slot);
    return true;
}

void ThreadBlockCache::keep_slot_unchecked(void* slot) noexcept {
    std::memcpy(slot, &slot_head_, sizeof slot_head_);
    slot_head_ = static_cast<std::uint32_t>(static_cast<char*>(slot) - source_.slots->base());
    --slot_room_;
}

// Under the lock.
void ThreadBlockCache::give_back_slots(std::uint32_t slots) noexcept {
    for (std::uint32_t given = 0; given < slots && slot_head_ != 0; ++given) {
        char* slot = source_.slots->base() + slot_head_;
        std::memcpy(&slot_head_, slot, sizeof slot_head_);
        ++slot_room_;
        source_.slots->free(slot);
    }
}

void ThreadBlockCache::end() noexcept {
    if (state_ == State::bound) {
        AllocationGuard guard(*source_.lock);
        if (source_.slots != nullptr) give_back_slots(most_kept);
        for (std::size_t bin = 1; bin < bin_count; ++bin) {
            give_back(bin, limit_for(bin));
            if (bins_[bin].page != SmallHeapAllocator::no_page) pool_of(bin)->give_up_page(bins_[bin].page);
        }
    }
    for (Bin& kept : bins_) kept = Bin{};
    slot_head_ = 0;
    slot_room_ = 0;
    state_ = State::ended;
}

}  // namespace kvr
