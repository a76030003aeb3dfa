// Released blocks of the two small-block pools and of the slot pool, kept by
// one thread for its next requests: the common request and release then take
// no lock and write no page header (the allocator list's lock is taken once
// for a batch of blocks).
//
// A cache keeps, for each block size of the 16-byte pool and of the 4-byte
// pool (a bin), a last-in first-out list of blocks linked through their first
// 8 bytes, of at most limit_for(bin) blocks (about 16 KiB of each size, 8 to
// 64 blocks), and a list of up to most_kept of the slot pool's 4-byte slots,
// linked by their offsets in its range (a pointer does not fit). A request
// whose list is empty takes half a list's worth from the pool under the lock
// (refill, take_slot); a release onto a full list first gives half of it
// back under the lock (keep_after_overflow, keep_slot). A block may be
// released by any thread: it goes on the releasing thread's list, whichever
// thread took it. A cache takes each bin's blocks from a page it holds alone
// (SmallHeapAllocator::take_for_holder): two threads taking blocks of one
// page side by side wrote to the same cache lines, which then moved between
// their cores at every step.
//
// The pools count kept blocks as handed out: their used bytes, peak, live
// and free block counts include what caches hold. end gives every kept block
// and held page back and keeps none from then on; the process's list ends
// each thread's cache when the thread ends, so nothing stays with a thread
// that is gone.
//
// One thread per cache. Trivially destructible, with a constant zero
// initial state, so that a thread_local cache is reached without a guard. A
// cache starts unbound: it keeps and takes nothing until bind names its pools
// and lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvr {

class AllocationLock;
class SlotAllocator;
class SmallHeapAllocator;

class ThreadBlockCache {
public:
    // Bin 0 is never filled; bins 1-64 hold the 16-byte pool's blocks of 16
    // to 1,024 bytes, bins 65-192 the 4-byte pool's of 4 to 512 (those of 4
    // bytes, too short for a link, are never kept).
    static constexpr std::size_t coarse_bins = 64;
    static constexpr std::size_t fine_bins = 128;
    static constexpr std::size_t bin_count = 1 + coarse_bins + fine_bins;
    static constexpr std::size_t bytes_per_bin = 16384;
    static constexpr std::uint32_t most_kept = 64;  // blocks of one bin

    // The pools whose blocks a cache keeps, and the lock that serialises
    // calls into them. They outlive every cache bound to them.
    struct Source {
        SmallHeapAllocator* coarse = nullptr;  // 16-byte granularity, up to 1,024 bytes
        SmallHeapAllocator* fine = nullptr;    // 4-byte granularity, up to 512 bytes
        SlotAllocator* slots = nullptr;        // of up to 4 bytes (null: no slots kept)
        AllocationLock* lock = nullptr;
    };
    enum class State : std::uint8_t { unbound, bound, ended };

    constexpr ThreadBlockCache() = default;

    // The bin of a block of the given bytes, of either pool.
    static constexpr std::size_t coarse_bin(std::size_t bytes) { return bytes / 16; }
    static constexpr std::size_t fine_bin(std::size_t bytes) { return coarse_bins + bytes / 4; }
    static constexpr std::size_t bin_bytes(std::size_t bin) {
        return bin <= coarse_bins ? bin * 16 : (bin - coarse_bins) * 4;
    }
    // Most blocks a bound cache keeps in the bin; 0 for bins never kept.
    static constexpr std::uint32_t limit_for(std::size_t bin) {
        const std::size_t bytes = bin == 0 || bin >= bin_count ? 0 : bin_bytes(bin);
        if (bytes < 8) return 0;
        const std::size_t blocks = bytes_per_bin / bytes;
        return static_cast<std::uint32_t>(blocks < 8 ? 8 : blocks > most_kept ? most_kept : blocks);
    }

    // A kept block of the bin, or null when it has none (always for bin 0).
    void* take(std::size_t bin) noexcept {
        Bin& kept = bins_[bin];
        char* block = kept.head;
        if (block == nullptr) return nullptr;
        std::memcpy(&kept.head, block, sizeof kept.head);
        ++kept.room;
        return block;
    }
    // Keeps a released block of the bin; false, and nothing done, when the
    // bin's list is full (or the cache unbound or ended).
    bool keep(void* block, std::size_t bin) noexcept {
        Bin& kept = bins_[bin];
        if (kept.room == 0) return false;
        std::memcpy(block, &kept.head, sizeof kept.head);
        kept.head = static_cast<char*>(block);
        --kept.room;
        return true;
    }

    // Binds an unbound cache to its pools; nothing for a bound or ended one.
    void bind(const Source& source) noexcept;
    // After take found the bin (non-zero) empty: takes half its limit of
    // blocks from the pool under the lock and hands out one of them. Null,
    // and nothing kept, when the cache is not bound or the pool has no block
    // of that size.
    void* refill(std::size_t bin) noexcept;
    // After keep found the bin full: gives half its blocks back to the pool
    // under the lock, then keeps the block. False, and nothing done, when the
    // cache is not bound or the bin is never kept.
    bool keep_after_overflow(void* block, std::size_t bin) noexcept;
    // A kept 4-byte slot, else one of a batch taken from the slot pool under
    // the lock; null when the cache is not bound, keeps no slots or the pool
    // has none.
    void* take_slot() noexcept;
    // Keeps a released 4-byte slot of the slot pool, giving half the kept
    // ones back under the lock first when the list is full. False, and
    // nothing done, when the cache is not bound or keeps no slots.
    bool keep_slot(void* slot) noexcept;
    // Gives every kept block back to the pools under the lock; from then on
    // the cache keeps and takes nothing.
    void end() noexcept;

    State state() const { return state_; }
    std::size_t kept_count(std::size_t bin) const {
        return state_ == State::bound ? limit_for(bin) - bins_[bin].room : 0;
    }
    std::size_t kept_slot_count() const { return state_ == State::bound ? most_kept - slot_room_ : 0; }

private:
    struct Bin {
        char* head = nullptr;
        std::uint32_t room = 0;  // blocks it may keep yet; 0 while unbound or ended
        std::uint16_t page = 0;  // held, while bound (SmallHeapAllocator::no_page for none)
    };

    SmallHeapAllocator* pool_of(std::size_t bin) const { return bin <= coarse_bins ? source_.coarse : source_.fine; }
    void give_back(std::size_t bin, std::uint32_t blocks) noexcept;
    void give_back_slots(std::uint32_t slots) noexcept;
    void keep_slot_unchecked(void* slot) noexcept;

    std::array<Bin, bin_count> bins_{};
    std::uint32_t slot_head_ = 0;  // offset in the slot pool's range, 0 for none (a page header lies there)
    std::uint32_t slot_room_ = 0;
    Source source_{};
    std::uint16_t holder_ = 0;  // this cache's mark on the pages it holds, not 0
    State state_ = State::unbound;
};

}  // namespace kvr
