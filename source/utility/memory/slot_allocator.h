// A pool of fixed-size slots for the smallest requests.
//
// Size class k holds slots of 4·k bytes, for k from 1 to max_size / 4. The
// pool lives in one range of address space reserved when it is made (through
// a PageAllocator, not owned) and commits it one 4096-byte page at a time. A
// page serves one class at a time: its 16-byte header holds the slot size and
// the number of live slots, and slots follow without gaps, so slots carry no
// header of their own. Released slots are reused last-in first-out; a page
// whose slots are all released goes to a list of free pages that any class
// takes before committing a new one. Pages are never decommitted.
//
// When the range is used up, or a commit fails, the pool stops accepting
// until the next release, and requests go on to the next allocator. A range
// that could not be reserved accepts nothing. Ranges above 4 GiB are cut to
// 4 GiB (links are 32-bit offsets into the range).
//
// Not thread-safe: the allocator list serialises calls, except accepts and
// owns, which are safe at any time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "utility/memory/allocator.h"
#include "utility/memory/pool_range.h"

namespace kvr {

class PageAllocator;

class SlotAllocator final : public Allocator {
public:
    static constexpr std::size_t page_size = 4096;
    static constexpr std::size_t largest_max_size = 512;

    // Serves requests of up to max_size bytes (at most largest_max_size) from
    // reserve_bytes of address space (rounded down to whole pages).
    SlotAllocator(std::size_t max_size, PageAllocator& page_allocator, std::size_t reserve_bytes);
    SlotAllocator(const SlotAllocator&) = delete;
    SlotAllocator& operator=(const SlotAllocator&) = delete;

    // Whether requests of size bytes are this pool's while it has room: up
    // to max_size, with an alignment (block_alignment_for) that slots give.
    bool serves(std::size_t size) const {
        // Slots of 4·k bytes start 16 bytes into a page: aligned to the lowest set bit of 4·k.
        const std::size_t slot_size = size <= 4 ? 4 : (size + 3) & ~std::size_t{3};
        return size <= max_size_ && block_alignment_for(size) <= (slot_size & (~slot_size + 1));
    }
    // Whether the pool takes requests it serves now (its range is not used up).
    bool has_room() const { return !full_.load(std::memory_order_relaxed); }
    bool accepts(std::size_t size) override { return has_room() && serves(size); }
    bool owns(const void* pointer) override { return range_.contains(pointer); }
    void* allocate(std::size_t size) override;
    void free(void* pointer) override;
    std::size_t report(std::ostream& out, int level) override;

    std::size_t used_bytes() const;
    std::size_t committed_bytes() const { return range_.committed_bytes(); }
    std::size_t reserved_bytes() const { return range_.reserved_bytes(); }
    std::size_t free_page_count() const { return free_page_count_; }
    // The start of the range: every slot lies within 4 GiB after it.
    char* base() const { return range_.base; }
    std::size_t live_count(std::size_t size_class) const { return live_counts_[size_class]; }

private:
    static constexpr std::size_t class_capacity = largest_max_size / 4 + 1;
    struct PageHeader;

    PageHeader* page_of(const void* pointer) const;
    std::uint32_t offset_of(const void* pointer) const;
    char* at(std::uint32_t offset) const { return range_.base + offset; }
    PageHeader* take_page(std::uint32_t slot_size);
    void remove_free_slots_in(std::size_t size_class, const PageHeader* page);

    std::array<std::uint32_t, class_capacity> free_slots_{};  // offsets, 0 for none
    std::array<char*, class_capacity> next_slot_{};
    std::array<std::size_t, class_capacity> live_counts_{};
    std::array<std::size_t, class_capacity> peak_counts_{};
    PoolRange range_;
    PageHeader* free_pages_ = nullptr;
    std::size_t free_page_count_ = 0;
    std::size_t max_size_;
    PageAllocator& page_allocator_;
    std::atomic<bool> full_{false};
};

}  // namespace kvr
