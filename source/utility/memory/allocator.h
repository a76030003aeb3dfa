// The memory allocators behind every operator new and operator delete.
//
// Requests go to the first allocator of one process-wide list that accepts
// and serves them: a slot pool for requests of up to 4 bytes, a small-block
// pool of 16-byte granularity (up to 1024 bytes), one of 4-byte granularity
// (up to 512), and last the malloc allocator, which takes everything. The pools
// (slot_allocator.h, small_heap_allocator.h) live in address space reserved
// once and committed page by page. The list is built on the first request,
// normally during static initialisation, over the page allocator the
// platform installed by then (page_allocator.h), and never changes or goes
// away afterwards; neither do its allocators.
//
// Alignment: a block of n bytes is aligned to the largest power of two not
// above n, capped at 16 (block_alignment_for), so it suits any object that
// fits in it. So the 16-byte pool serves 8 to 1024 bytes, the 4-byte pool 5 to
// 7 (and 1 to 4 once the slot pool is full). Requests for more alignment than
// 16 go to the malloc allocator. A pool whose range is used up stops
// accepting until a release, and its requests go on down the list.
//
// Threads: any thread may allocate and release. One process-wide lock is held
// around each allocate and free of the chosen allocator; accepts and owns are
// asked without it. Allocator objects themselves are not thread-safe. Each
// thread of the process's list, the first one too, keeps released blocks of
// the small-block pools for its own next requests (thread_block_cache.h) and
// takes the lock only to move a batch of them; the pools count such kept
// blocks as in use. (A single thread took blocks straight from the pools'
// pages before: a third slower than its cache, and an engine always runs
// threads anyway.)
//
// Speed: the process's list routes requests of up to 1024 bytes by a table of
// sizes and releases by the pools' ranges (the pool shortcut), with the same
// outcome as asking each allocator in turn, except that a thread's cache
// still hands out the blocks it keeps of a pool whose range is used up.
//
// Built with TORVAN_SYSTEM_HEAP (the sanitizer build), operator new and
// operator delete hand every block straight to malloc and free and the list
// is never built; the allocator classes still work on their own.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <span>

#include "utility/memory/thread_block_cache.h"
#include "utility/system/process_threads.h"

namespace kvr {

class PageAllocator;

// The alignment a block of size bytes must have: the largest power of two not
// above size, at most 16 (1 for size 0).
constexpr std::size_t block_alignment_for(std::size_t size) {
    return size >= 16 ? 16 : size == 0 ? 1 : std::bit_floor(size);
}

// The allocator interface. Allocators are never destroyed through it.
class Allocator {
public:
    // Whether this allocator would serve a request of size bytes now.
    virtual bool accepts(std::size_t size) = 0;
    // Whether the pointer lies in memory this allocator hands out.
    virtual bool owns(const void* pointer) = 0;
    // Memory for size bytes, aligned to block_alignment_for(size); null when
    // the allocator cannot serve it (its memory is used up), in which case
    // the request goes on to the next allocator.
    virtual void* allocate(std::size_t size) = 0;
    // Gives back a pointer this allocator handed out.
    virtual void free(void* pointer) = 0;
    // Writes the statistics to the stream (level 0: one line; 1: a summary;
    // 2 and above: also per size class) and returns the bytes in use. Reads
    // the counters without the lock: call it while no other thread allocates.
    virtual std::size_t report(std::ostream& out, int level) = 0;

protected:
    ~Allocator() = default;
};

// Blocks from the C runtime heap, each 16-byte aligned (or more, on request)
// with a 16-byte header before it that holds the C block's start and its
// counted size: the C block (request plus header and alignment slack) plus 20
// bytes for the C heap's own overhead, so 36 bytes over the request in all
// for the usual alignment.
//
// Released blocks of up to cached_max_size bytes at the usual alignment are
// kept, up to cached_blocks_per_class of each 16-byte size class (about half
// a MiB at most in all), on a last-in first-out list per class, and the next
// request of that class takes one back without a call to the C heap. Such
// blocks are taken from the C heap with room for the whole class. The counts
// treat a kept block as released: used_bytes and the peak are those of
// handing each block to the C heap and back. A malloc and a free cost
// several times a pool's block, and the requests the pools pass on (a pool
// used up, a list without pools) come in the same sizes again.
//
// Given a page allocator, it maps blocks of large_block_size bytes and more
// from the system instead, each in a range of its own that starts on a 2 MiB
// boundary, released with the block: its whole 2 MiB steps may be backed by
// huge pages (a fault and a clearing per 2 MiB touched), the rest by pages of
// 4096 bytes populated when the block is taken; such a block counts the
// pages it commits (a page for its header, and the block's). Fresh C heap
// memory costs a page fault for every 4096 bytes, which made the buffers of a
// large document (its text, its cache records) cost more than reading them.
// A mapping the system refuses falls back to the C heap.
class MallocAllocator final : public Allocator {
public:
    static constexpr std::size_t large_block_size = std::size_t{1} << 20;
    static constexpr std::size_t large_block_step = std::size_t{2} << 20;

    static constexpr std::size_t cached_max_size = 1024;
    static constexpr std::uint32_t cached_blocks_per_class = 16;

    MallocAllocator() = default;
    explicit MallocAllocator(PageAllocator* large_blocks) : large_blocks_(large_blocks) {}
    MallocAllocator(const MallocAllocator&) = delete;
    MallocAllocator& operator=(const MallocAllocator&) = delete;
    // Gives the kept blocks back to the C heap. (The process's own is never
    // destroyed.)
    ~MallocAllocator();

    bool accepts(std::size_t) override { return true; }
    bool owns(const void*) override { return true; }
    // Null when the C heap refuses.
    void* allocate(std::size_t size) override;
    // A kept block for a request of size bytes, as allocate would hand it
    // out; null, and nothing changed, when there is none.
    void* take_cached(std::size_t size);
    // Any alignment that is a power of two; null when the C heap refuses.
    void* allocate_aligned(std::size_t size, std::size_t alignment);
    void free(void* pointer) override;
    std::size_t report(std::ostream& out, int level) override;

    std::size_t used_bytes() const { return used_bytes_; }
    std::size_t peak_used_bytes() const { return peak_used_bytes_; }
    // Released blocks kept for requests of size bytes.
    std::size_t cached_count(std::size_t size) const {
        return size > cached_max_size ? 0 : cached_blocks_per_class - cached_[cached_class(size)].room;
    }

private:
    // The counted size of a block marks the way it was taken: mapped, or
    // from the C heap with room for its whole class.
    static constexpr std::size_t mapped_mark = std::size_t{1} << (8 * sizeof(std::size_t) - 1);
    static constexpr std::size_t cached_mark = mapped_mark >> 1;
    static constexpr std::size_t header_bytes = 16;
    static constexpr std::size_t counted_overhead = 20;  // the C heap's own, estimated
    // Released blocks of one class, linked through their first 8 bytes, and
    // how many more the class may keep.
    struct CachedBlocks {
        char* head = nullptr;
        std::uint32_t room = cached_blocks_per_class;
    };

    static std::size_t cached_class(std::size_t size) { return (size + 15) / 16; }
    void* allocate_for_class(std::size_t size);
    void* allocate_mapped(std::size_t size);
    // The range reserved for a mapped block that commits `committed` bytes:
    // whole steps, and slack to start on a step boundary.
    static std::size_t reserved_for(std::size_t committed) {
        return ((committed + large_block_step - 1) & ~(large_block_step - 1)) + large_block_step - 4096;
    }
    void free_now(char* block, std::size_t counted);
    void count(std::size_t counted) {
        used_bytes_ += counted;
        peak_used_bytes_ = used_bytes_ > peak_used_bytes_ ? used_bytes_ : peak_used_bytes_;
    }

    PageAllocator* large_blocks_ = nullptr;
    std::size_t used_bytes_ = 0;
    std::size_t peak_used_bytes_ = 0;
    std::array<CachedBlocks, cached_max_size / 16 + 1> cached_{};
};

// allocate and free are defined here, so that the allocator list's calls take
// a kept block, or keep a released one, without a call.

inline void* MallocAllocator::allocate(std::size_t size) {
    if (void* block = take_cached(size)) return block;
    return size > cached_max_size ? allocate_aligned(size, 16) : allocate_for_class(size);
}

inline void* MallocAllocator::take_cached(std::size_t size) {
    if (size > cached_max_size) return nullptr;
    CachedBlocks& cached = cached_[cached_class(size)];
    char* block = cached.head;
    if (block == nullptr) return nullptr;
    std::memcpy(&cached.head, block, sizeof cached.head);
    ++cached.room;
    // Its start stays where it was; only the counted size changes.
    const std::size_t counted = size + header_bytes + counted_overhead;
    const std::size_t marked = counted | cached_mark;
    std::memcpy(block - 16, &marked, sizeof marked);
    count(counted);
    return block;
}

inline void MallocAllocator::free(void* pointer) {
    char* block = static_cast<char*>(pointer);
    std::size_t counted;
    std::memcpy(&counted, block - 16, sizeof counted);
    if ((counted & cached_mark) != 0) {
        counted &= ~cached_mark;
        CachedBlocks& cached = cached_[cached_class(counted - header_bytes - counted_overhead)];
        if (cached.room != 0) {
            used_bytes_ -= counted;
            std::memcpy(block, &cached.head, sizeof cached.head);
            cached.head = block;
            --cached.room;
            return;
        }
    }
    free_now(block, counted);
}

// The lock around the allocators: one atomic exchange to take when free, a
// plain store to give back. A thread that finds it taken spins briefly, then
// yields; it is held only for one allocate or free of a pool (or a C heap
// call). While the process runs a single thread (process_threads.h) there is
// nobody to exclude and it is not taken at all.
class AllocationLock {
public:
    constexpr AllocationLock() = default;
    // True when the lock was taken (and must be given back with unlock).
    bool lock() noexcept {
        if (!needed()) return false;
        while (held_.exchange(true, std::memory_order_acquire)) wait();
        return true;
    }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }
    // Whether lock would take it (more than one thread runs).
    static bool needed() noexcept { return *process_single_threaded.load(std::memory_order_relaxed) == 0; }

private:
    void wait() noexcept;
    std::atomic<bool> held_{false};
};

// Holds an AllocationLock for a scope.
class AllocationGuard {
public:
    explicit AllocationGuard(AllocationLock& lock) : lock_(lock), taken_(lock.lock()) {}
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;
    ~AllocationGuard() {
        if (taken_) lock_.unlock();
    }

private:
    AllocationLock& lock_;
    bool taken_;
};

class SlotAllocator;
class SmallHeapAllocator;

namespace allocators {
void* allocate(std::size_t size);
void release(void* pointer) noexcept;
}  // namespace allocators

// An ordered list of allocators behind one lock. The process has one (see
// allocators::list); tests make their own.
class AllocatorList {
public:
    static constexpr std::size_t capacity = 20;
    // The largest request the pool shortcut routes.
    static constexpr std::size_t shortcut_max_size = 1024;

    constexpr AllocatorList() = default;
    AllocatorList(const AllocatorList&) = delete;
    AllocatorList& operator=(const AllocatorList&) = delete;

    // Not safe while another thread allocates through the list. Beyond
    // `capacity` entries the allocator is not added and false is returned.
    // Adding ends the pool shortcut.
    bool add_first(Allocator* allocator);
    bool add_last(Allocator* allocator);
    // The allocator for requests aligned beyond 16 bytes.
    void set_over_aligned_allocator(MallocAllocator* allocator) { over_aligned_ = allocator; }
    // Serves requests and releases straight from these four allocators, which
    // must be the whole list in this order, instead of asking each in turn:
    // which pool takes each size up to shortcut_max_size is worked out here,
    // once, from the pools' fixed rules (serves), and pointers are matched
    // against their ranges. The outcome is the walk's: a pool that is full is
    // passed over as accepts would. False, and no shortcut, when the list is
    // not exactly these four. Only while no other thread uses the list.
    bool use_pool_shortcut(SlotAllocator* slots, SmallHeapAllocator* coarse, SmallHeapAllocator* fine,
                           MallocAllocator* heap);

    // Memory for size bytes (0 counts as 1) aligned to block_alignment_for
    // and to alignment (a power of two, 0 for none), from the first allocator
    // that accepts and serves it. Null when none does.
    void* allocate(std::size_t size, std::size_t alignment = 0) noexcept;
    // Gives a pointer back to the first allocator that owns it; null is ignored.
    void release(void* pointer) noexcept;

    // The process's list only, which the allocators:: functions call: while
    // the shortcut is on, a block for a request of a size the small-block
    // pools take, from the calling thread's cache (refilled from the pool),
    // and the release of a block of those pools into that cache. Null or
    // false, and nothing done, otherwise (another list, a pool used up, other
    // sizes and blocks, a thread that has ended).
    void* allocate_cached(std::size_t size) noexcept;
    bool release_cached(void* pointer) noexcept;

    // Hands the memory of the small-block pools' free pages back to the
    // system while the pool shortcut is on (SmallHeapAllocator::
    // release_free_pages); answers the bytes given back. Any thread.
    std::size_t release_free_pages() noexcept;

    // The allocator that owns the pointer, or null.
    Allocator* owner(const void* pointer) const;
    std::span<Allocator* const> allocators() const;

private:
    // route_coarse + i is small_pools[i].
    enum Route : std::uint8_t { route_coarse, route_fine, route_slots, route_heap };
    struct Shortcut {
        SlotAllocator* slots = nullptr;
        std::array<SmallHeapAllocator*, 2> small_pools{};  // coarse, fine
        MallocAllocator* heap = nullptr;
    };

    // Adding to the list clears the shortcut.
    bool shortcut_active() const { return shortcut_.heap != nullptr; }
    friend void* allocators::allocate(std::size_t size);
    friend void allocators::release(void* pointer) noexcept;

    // The common case of an unaligned request, which needs no registers
    // saved around it: a block the calling thread's cache keeps. Null
    // otherwise (also while the shortcut is off), and allocate_cached, then
    // allocate answer. A pool whose range is used up still hands out what
    // the caches keep here (the walk would pass it over): asking it whether
    // it has room cost every request a read and a branch.
    void* allocate_common(std::size_t size) noexcept;
    // The common case of a release: a block of the first small-block pool
    // kept by the calling thread's cache while its bin has room. False, and
    // nothing done, otherwise (also for null).
    bool release_common(void* pointer) noexcept;
    void* walk_allocate(std::size_t size) noexcept;
    void* shortcut_allocate(std::size_t size) noexcept;
    void shortcut_release(void* pointer) noexcept;
    void walk_release(void* pointer) noexcept;

    std::array<Allocator*, capacity> list_{};
    std::atomic<std::size_t> count_{0};
    MallocAllocator* over_aligned_ = nullptr;
    Shortcut shortcut_;
    // One more entry, route_heap, for every larger request.
    std::array<Route, shortcut_max_size + 2> routes_{};
    // The pool of each route to a small-block pool, else null: the common
    // request reads its pool in one step.
    std::array<SmallHeapAllocator*, shortcut_max_size + 2> pool_routes_{};
    // The threads' caches' bin of each request size (0: not kept), and
    // their pools, while the shortcut is on.
    std::array<std::uint8_t, shortcut_max_size + 2> cache_bins_{};
    ThreadBlockCache::Source cache_source_;
    AllocationLock lock_;
};

namespace allocators {

// Memory for size bytes (see AllocatorList::allocate). Never null: throws
// kvr::ErrorWithCStack "Out of memory allocating <size> bytes", or
// std::logic_error "[Platform] No page allocator installed" when the list
// cannot be built.
void* allocate(std::size_t size);
void* allocate(std::size_t size, std::size_t alignment);
// As allocate, but null instead of the exception.
void* try_allocate(std::size_t size, std::size_t alignment = 0) noexcept;
// Gives back memory from allocate; null is ignored.
void release(void* pointer) noexcept;

// AllocatorList::release_free_pages on the process's list; 0 before it is
// built and in the system-heap build.
std::size_t release_free_pages() noexcept;

// Put an allocator in front of or behind the process's list. Only while no
// other thread allocates; false when the list is full.
bool add_first(Allocator* allocator);
bool add_last(Allocator* allocator);

// The process's list, built on first use; empty in the system-heap build.
// Throws std::logic_error as allocate does.
AllocatorList& list();

}  // namespace allocators

}  // namespace kvr
