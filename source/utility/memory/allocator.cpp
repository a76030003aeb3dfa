#include "utility/memory/allocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "utility/memory/page_allocator.h"
#include "utility/memory/pool_range.h"
#include "utility/memory/slot_allocator.h"
#include "utility/memory/small_heap_allocator.h"
#include "utility/system/error.h"
#include "utility/system/platform_layer.h"

namespace kvr {

namespace {

constexpr std::size_t largest_request = PTRDIFF_MAX;
constexpr std::size_t largest_pool_alignment = 16;

// Not std::has_single_bit: without a POPCNT target that is a library call.
constexpr bool is_power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// MallocAllocator

static_assert(alignof(std::max_align_t) >= 16, "C heap blocks are expected 16-byte aligned");

MallocAllocator::~MallocAllocator() {
    for (CachedBlocks& cached : cached_) {
        while (char* block = cached.head) {
            std::memcpy(&cached.head, block, sizeof cached.head);
            char* start;
            std::memcpy(&start, block - 8, sizeof start);
            std::free(start);
        }
    }
}

// Room for the whole class, so that the block serves any request of it when
// it is taken back.
void* MallocAllocator::allocate_for_class(std::size_t size) {
    char* start = static_cast<char*>(std::malloc(cached_class(size) * 16 + header_bytes));
    if (start == nullptr) return nullptr;
    char* block = start + header_bytes;
    const std::size_t counted = size + header_bytes + counted_overhead;
    const std::size_t marked = counted | cached_mark;
    std::memcpy(block - 16, &marked, sizeof marked);
    std::memcpy(block - 8, &start, sizeof start);
    count(counted);
    return block;
}

// The range: the header's page and the block rounded up to whole steps,
// then slack for the start to move to a step boundary. The header sits at
// the end of the first 4096 bytes, so the block is page-aligned past it.
// Only the pages the block covers are committed: its whole steps may take
// huge pages, and its last part is backed page by page, at once, so that a
// block a little over a step does not hold a second huge page (a 1.2 MB
// video frame took 2 MiB).
void* MallocAllocator::allocate_mapped(std::size_t size) {
    if (size > largest_request / 2) return nullptr;
    const std::size_t committed = (size + 2 * PoolRange::page_size - 1) & ~(PoolRange::page_size - 1);
    const std::size_t mapped = reserved_for(committed);
    char* start = static_cast<char*>(large_blocks_->reserve(mapped));
    if (start == nullptr) return nullptr;
    const std::size_t slack = large_block_step - PoolRange::page_size;
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* aligned = start + (((address + slack) & ~std::uintptr_t{large_block_step - 1}) - address);
    if (!large_blocks_->commit(aligned, committed)) {
        large_blocks_->release(start, mapped);
        return nullptr;
    }
    const std::size_t whole_steps = committed & ~(large_block_step - 1);
    if (whole_steps != committed) large_blocks_->populate(aligned + whole_steps, committed - whole_steps);
    char* block = aligned + PoolRange::page_size;
    const std::size_t marked = committed | mapped_mark;
    std::memcpy(block - 16, &marked, sizeof marked);
    std::memcpy(block - 8, &start, sizeof start);
    count(committed);
    return block;
}

void* MallocAllocator::allocate_aligned(std::size_t size, std::size_t alignment) {
    alignment = std::max(alignment, largest_pool_alignment);
    if (!is_power_of_two(alignment)) return nullptr;
    if (large_blocks_ != nullptr && size >= large_block_size && alignment <= PoolRange::page_size) {
        if (void* block = allocate_mapped(size)) return block;
    }
    const std::size_t heap_alignment = alignof(std::max_align_t);
    const std::size_t slack = header_bytes + alignment - std::min(alignment, heap_alignment);
    if (size > largest_request - slack) return nullptr;

    const std::size_t total = size + slack;
    char* start = static_cast<char*>(std::malloc(total));
    if (start == nullptr) return nullptr;
    const auto address =
        (reinterpret_cast<std::uintptr_t>(start) + header_bytes + alignment - 1) & ~(alignment - 1);
    char* block = start + (address - reinterpret_cast<std::uintptr_t>(start));

    const std::size_t counted = total + counted_overhead;
    std::memcpy(block - 16, &counted, sizeof counted);
    std::memcpy(block - 8, &start, sizeof start);
    count(counted);
    return block;
}

void MallocAllocator::free_now(char* block, std::size_t counted) {
    char* start;
    std::memcpy(&start, block - 8, sizeof start);
    if ((counted & mapped_mark) != 0) {
        counted &= ~mapped_mark;
        used_bytes_ -= counted;
        large_blocks_->release(start, reserved_for(counted));
        return;
    }
    used_bytes_ -= counted;
    std::free(start);
}

std::size_t MallocAllocator::report(std::ostream& out, int level) {
    if (level == 0) {
        out << "Malloc allocator:    " << statistics_bytes(used_bytes_) << std::endl;
    } else {
        out << "Malloc allocator\n---------------\n"
            << "Used memory:      " << statistics_bytes(used_bytes_) << std::endl
            << "Max used memory:  " << statistics_bytes(peak_used_bytes_) << "\n\n";
    }
    return used_bytes_;
}

// ---------------------------------------------------------------------------
// AllocationLock

void AllocationLock::wait() noexcept {
    // Spin on a plain read (no cache-line traffic) for about as long as one
    // pool operation takes, then let the holder run.
    for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins) {
        if (spins >= 64) std::this_thread::yield();
    }
}

// ---------------------------------------------------------------------------
// AllocatorList

bool AllocatorList::add_first(Allocator* allocator) {
    const std::size_t count = count_.load(std::memory_order_relaxed);
    if (count == capacity) return false;
    shortcut_ = Shortcut{};
    cache_bins_.fill(0);
    cache_source_ = ThreadBlockCache::Source{};
    std::copy_backward(list_.begin(), list_.begin() + count, list_.begin() + count + 1);
    list_[0] = allocator;
    count_.store(count + 1, std::memory_order_release);
    return true;
}

bool AllocatorList::add_last(Allocator* allocator) {
    const std::size_t count = count_.load(std::memory_order_relaxed);
    if (count == capacity) return false;
    shortcut_ = Shortcut{};
    cache_bins_.fill(0);
    cache_source_ = ThreadBlockCache::Source{};
    list_[count] = allocator;
    count_.store(count + 1, std::memory_order_release);
    return true;
}

bool AllocatorList::use_pool_shortcut(SlotAllocator* slots, SmallHeapAllocator* coarse, SmallHeapAllocator* fine,
                                      MallocAllocator* heap) {
    const std::size_t count = count_.load(std::memory_order_relaxed);
    if (count != 4 || list_[0] != slots || list_[1] != coarse || list_[2] != fine || list_[3] != heap) return false;
    for (std::size_t size = 1; size <= shortcut_max_size; ++size) {
        routes_[size] = slots->serves(size)    ? route_slots
                        : coarse->serves(size) ? route_coarse
                        : fine->serves(size)   ? route_fine
                                               : route_heap;
    }
    routes_[0] = routes_[1];
    routes_[shortcut_max_size + 1] = route_heap;
    // The threads' caches hold the blocks of pools of 16 and 4 bytes'
    // granularity, as the process's list has, and slots of 4 bytes only.
    const bool cached = coarse->granularity() == 16 && fine->granularity() == 4;
    for (std::size_t size = 0; size < routes_.size(); ++size) {
        pool_routes_[size] = routes_[size] <= route_fine ? std::array{coarse, fine}[routes_[size]] : nullptr;
        const std::size_t request = std::max<std::size_t>(size, 1);
        const std::size_t bin = !cached                        ? 0
                                : routes_[size] == route_coarse ? ThreadBlockCache::coarse_bin((request + 15) & ~std::size_t{15})
                                : routes_[size] == route_fine   ? ThreadBlockCache::fine_bin((request + 3) & ~std::size_t{3})
                                                                : 0;
        cache_bins_[size] = static_cast<std::uint8_t>(ThreadBlockCache::limit_for(bin) != 0 ? bin : 0);
    }
    if (cached) cache_source_ = ThreadBlockCache::Source{coarse, fine, slots->serves(5) ? nullptr : slots, &lock_};
    shortcut_ = Shortcut{slots, {coarse, fine}, heap};
    return true;
}

namespace {

// Each thread's cache in front of the process's small-block pools.
// Initial-exec: the allocators are linked into programs, never loaded later.
[[gnu::tls_model("initial-exec")]] constinit thread_local ThreadBlockCache thread_blocks;

// Ends the thread's cache when the thread ends (its destructor is registered
// on the thread's first use of it, when the cache is bound).
struct ThreadBlocksEnd {
    bool armed = false;
    void arm() noexcept { armed = true; }
    ThreadBlocksEnd() = default;
    ThreadBlocksEnd(const ThreadBlocksEnd&) = delete;
    ThreadBlocksEnd& operator=(const ThreadBlocksEnd&) = delete;
    ~ThreadBlocksEnd() { thread_blocks.end(); }
};
thread_local ThreadBlocksEnd thread_blocks_end;

[[gnu::noinline]] ThreadBlockCache& bound_thread_blocks(const ThreadBlockCache::Source& source) noexcept {
    if (thread_blocks.state() == ThreadBlockCache::State::unbound) {
        thread_blocks_end.arm();
        thread_blocks.bind(source);
    }
    return thread_blocks;
}

// The pool calls under the lock, out of line: while one thread runs (the
// usual case) the lock is not taken, and the call below goes straight to the
// pool with nothing to save or restore around it.
template <class Pool>
[[gnu::noinline]] void* allocate_under_lock(AllocationLock& lock, Pool* pool, std::size_t size) {
    AllocationGuard guard(lock);
    return pool->allocate(size);
}

template <class Pool>
[[gnu::noinline]] void free_under_lock(AllocationLock& lock, Pool* pool, void* pointer) {
    AllocationGuard guard(lock);
    pool->free(pointer);
}

// Runs `allocate` on a pool of a known type (a direct call) under the lock,
// if it has room; null otherwise. The route table already holds which sizes
// the pool serves, so of accepts only the room is left to ask.
template <class Pool>
[[gnu::always_inline]] inline void* allocate_locked(AllocationLock& lock, Pool* pool, std::size_t size) {
    if (!pool->has_room()) return nullptr;
    if (AllocationLock::needed()) return allocate_under_lock(lock, pool, size);
    return pool->allocate(size);
}

[[gnu::always_inline]] inline void* allocate_locked(AllocationLock& lock, MallocAllocator* heap,
                                                    std::size_t size) {
    if (AllocationLock::needed()) return allocate_under_lock(lock, heap, size);
    return heap->allocate(size);
}

// Runs `free` on a pool of a known type under the lock.
template <class Pool>
[[gnu::always_inline]] inline void free_locked(AllocationLock& lock, Pool* pool, void* pointer) {
    if (AllocationLock::needed()) return free_under_lock(lock, pool, pointer);
    pool->free(pointer);
}

}  // namespace

[[gnu::always_inline]] inline void* AllocatorList::shortcut_allocate(std::size_t size) noexcept {
    // A full pool does not accept; the walk then finds the next one. The two
    // small-block pools take most requests: which of them is read, not
    // branched on, since sizes come in no order.
    const Route route = routes_[std::min(size, shortcut_max_size + 1)];
    if (route <= route_fine) return allocate_locked(lock_, shortcut_.small_pools[route], size);
    if (route == route_slots) return allocate_locked(lock_, shortcut_.slots, size);
    return allocate_locked(lock_, shortcut_.heap, size);
}

[[gnu::always_inline]] inline void* AllocatorList::allocate_common(std::size_t size) noexcept {
    // Every bin is 0, which is always empty, while the shortcut is off and for
    // the sizes the caches do not keep; so is each bin of a cache not bound
    // yet or ended.
    if (size > shortcut_max_size) return nullptr;
    return thread_blocks.take(cache_bins_[size]);
}

void* AllocatorList::walk_allocate(std::size_t size) noexcept {
    const std::size_t count = count_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        Allocator* allocator = list_[i];
        if (!allocator->accepts(size)) continue;
        void* block;
        {
            AllocationGuard guard(lock_);
            block = allocator->allocate(size);
        }
        if (block != nullptr) return block;
    }
    return nullptr;
}

[[gnu::always_inline]] inline void AllocatorList::shortcut_release(void* pointer) noexcept {
    // The ranges do not overlap, so the order of the tests does not matter.
    // Branched on, not selected: a selected pool delayed every read of it
    // until both range tests were done, and most releases are of one pool.
    if (shortcut_.small_pools[0]->owns(pointer)) {
        free_locked(lock_, shortcut_.small_pools[0], pointer);
    } else if (shortcut_.small_pools[1]->owns(pointer)) {
        free_locked(lock_, shortcut_.small_pools[1], pointer);
    } else if (shortcut_.slots->owns(pointer)) {
        free_locked(lock_, shortcut_.slots, pointer);
    } else {
        free_locked(lock_, shortcut_.heap, pointer);
    }
}

void* AllocatorList::allocate(std::size_t size, std::size_t alignment) noexcept {
    size = std::max<std::size_t>(size, 1);
    if (alignment > 1 && !is_power_of_two(alignment)) return nullptr;
    if (alignment > largest_pool_alignment) {
        if (over_aligned_ == nullptr) return nullptr;
        AllocationGuard guard(lock_);
        return over_aligned_->allocate_aligned(size, alignment);
    }
    if (alignment > 1) {
        // A block of a multiple of the alignment is aligned to it (block_alignment_for).
        if (size > largest_request) return nullptr;
        size = (size + alignment - 1) & ~(alignment - 1);
    }
    if (shortcut_active()) {
        if (void* block = shortcut_allocate(size)) return block;
    }
    return walk_allocate(size);
}

// Out of line, so that the shortcut's releases save no registers for it.
[[gnu::noinline]] void AllocatorList::walk_release(void* pointer) noexcept {
    if (Allocator* allocator = owner(pointer)) {
        AllocationGuard guard(lock_);
        allocator->free(pointer);
    }
}

[[gnu::always_inline]] inline bool AllocatorList::release_common(void* pointer) noexcept {
    // A block of the 16-byte pool goes to the thread's cache while its bin
    // has room (never while the cache is unbound or ended). The pool is set
    // while the shortcut is on.
    SmallHeapAllocator* pool = cache_source_.coarse;
    // (A 16-byte pool's class is its blocks' bin.)
    return pool != nullptr && pool->owns(pointer) && thread_blocks.keep(pointer, pool->block_class(pointer));
}

void AllocatorList::release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    if (shortcut_active()) return shortcut_release(pointer);
    walk_release(pointer);
}

Allocator* AllocatorList::owner(const void* pointer) const {
    const std::size_t count = count_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        if (list_[i]->owns(pointer)) return list_[i];
    }
    return nullptr;
}

std::size_t AllocatorList::release_free_pages() noexcept {
    if (!shortcut_active()) return 0;
    AllocationGuard guard(lock_);
    std::size_t released = 0;
    for (SmallHeapAllocator* pool : shortcut_.small_pools) released += pool->release_free_pages();
    return released;
}

std::span<Allocator* const> AllocatorList::allocators() const {
    return {list_.data(), count_.load(std::memory_order_acquire)};
}

// ---------------------------------------------------------------------------
// The process's list

namespace {

// Never destroyed: static destructors and other threads may still release
// memory after exit has begun.
union GlobalList {
    AllocatorList list;
    constexpr GlobalList() : list() {}
    ~GlobalList() {}
};

constinit GlobalList global;

#if !TORVAN_SYSTEM_HEAP
std::atomic<bool> list_ready{false};

// One object of the process's list, in static storage of its own (`Slot`
// tells apart objects of one type) and never destroyed.
template <class T, int Slot, class... Args>
T* make_forever(Args&&... args) {
    alignas(T) static unsigned char storage[sizeof(T)];
    return ::new (static_cast<void*>(storage)) T(std::forward<Args>(args)...);
}

// Builds the allocators in static storage: the set-up itself allocates
// nothing, so it needs no second path for requests made while it runs.
bool set_up(PageAllocator& pages) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    AllocatorList& list = global.list;
    auto* heap = make_forever<MallocAllocator, 0>(&pages);
    list.add_last(heap);
    list.set_over_aligned_allocator(heap);

    auto* slots = make_forever<SlotAllocator, 0>(std::size_t{4}, pages, 64 * mib);
    auto* pool16 = make_forever<SmallHeapAllocator, 16>(std::size_t{1024}, std::size_t{16}, pages, 256 * mib);
    auto* pool4 = make_forever<SmallHeapAllocator, 4>(std::size_t{512}, std::size_t{4}, pages, 192 * mib);
    list.add_first(pool4);
    list.add_first(pool16);
    list.add_first(slots);
    list.use_pool_shortcut(slots, pool16, pool4, heap);
    list_ready.store(true, std::memory_order_release);
    return true;
}

// Out of line (and cold, so the branch to it counts as unlikely), so that the
// requests after the set-up do not pay for its frame.
[[gnu::noinline, gnu::cold]] AllocatorList* build_list() noexcept {
    PageAllocator* pages = installed_system_page_allocator();
    if (pages == nullptr) return nullptr;
    // The first request may come from any thread; one builds, others wait.
    [[maybe_unused]] static const bool built = set_up(*pages);
    return &global.list;
}

// Null while no page allocator is installed (page_allocator.h).
AllocatorList* ready_list() noexcept {
    if (!list_ready.load(std::memory_order_acquire)) return build_list();
    return &global.list;
}
#endif

}  // namespace

// The threads' caches are the process list's alone: bound to another list's
// pools, a cache would hand their blocks out as the process's.
void* AllocatorList::allocate_cached(std::size_t size) noexcept {
    if (this != &global.list || size > shortcut_max_size) return nullptr;
    const std::size_t bin = cache_bins_[size];
    if (bin == 0) {
        const bool slot = routes_[size] == route_slots && cache_source_.slots != nullptr;
        return slot ? bound_thread_blocks(cache_source_).take_slot() : nullptr;
    }
    if (void* block = thread_blocks.take(bin)) return block;
    return bound_thread_blocks(cache_source_).refill(bin);
}

bool AllocatorList::release_cached(void* pointer) noexcept {
    if (this != &global.list || cache_source_.coarse == nullptr) return false;
    std::size_t bin;
    if (cache_source_.coarse->owns(pointer)) {
        bin = cache_source_.coarse->block_class(pointer);
    } else if (cache_source_.fine->owns(pointer)) {
        bin = ThreadBlockCache::coarse_bins + cache_source_.fine->block_class(pointer);
    } else if (cache_source_.slots != nullptr && cache_source_.slots->owns(pointer)) {
        return bound_thread_blocks(cache_source_).keep_slot(pointer);
    } else {
        return false;
    }
    return bound_thread_blocks(cache_source_).keep_after_overflow(pointer, bin);
}

namespace allocators {

void* try_allocate(std::size_t size, std::size_t alignment) noexcept {
#if TORVAN_SYSTEM_HEAP
    size = std::max<std::size_t>(size, 1);
    if (size > largest_request) return nullptr;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    if (!is_power_of_two(alignment)) return nullptr;
    return std::aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
#else
    AllocatorList* list = ready_list();
    return list != nullptr ? list->allocate(size, alignment) : nullptr;
#endif
}

namespace {

[[noreturn, gnu::noinline, gnu::cold]] void throw_out_of_memory(std::size_t size) {
#if !TORVAN_SYSTEM_HEAP
    if (installed_system_page_allocator() == nullptr) platform::throw_not_installed("page allocator");
#endif
    throw ErrorWithCStack("Out of memory allocating " + std::to_string(size) + " bytes");
}

}  // namespace

void* allocate(std::size_t size, std::size_t alignment) {
    void* block = try_allocate(size, alignment);
    if (block == nullptr) throw_out_of_memory(size);
    return block;
}

namespace {

// Out of line, so that the common cases before it save no registers.
[[gnu::noinline]] void* allocate_uncommon(std::size_t size) {
#if !TORVAN_SYSTEM_HEAP
    if (void* block = global.list.allocate_cached(size)) return block;
#endif
    return allocate(size, 0);
}

}  // namespace

void* allocate(std::size_t size) {
#if !TORVAN_SYSTEM_HEAP
    // Most requests end here; the set-up, the walk and the throw are behind.
    // (Before the set-up the list has no shortcut.)
    if (void* block = global.list.allocate_common(size)) return block;
#endif
    return allocate_uncommon(size);
}

#if !TORVAN_SYSTEM_HEAP
namespace {

// Out of line, so that the common case before it needs no stack frame.
[[gnu::noinline]] void release_uncommon(void* pointer) noexcept {
    if (pointer == nullptr) return;
    if (global.list.release_cached(pointer)) return;
    // Without a list, nothing it could own was handed out.
    if (AllocatorList* list = ready_list()) list->release(pointer);
}

}  // namespace
#endif

void release(void* pointer) noexcept {
#if TORVAN_SYSTEM_HEAP
    std::free(pointer);
#else
    // Most releases end here, in the 16-byte pool (null is no pool's).
    if (!global.list.release_common(pointer)) release_uncommon(pointer);
#endif
}

std::size_t release_free_pages() noexcept {
#if TORVAN_SYSTEM_HEAP
    return 0;
#else
    return list_ready.load(std::memory_order_acquire) ? global.list.release_free_pages() : 0;
#endif
}

bool add_first(Allocator* allocator) { return list().add_first(allocator); }
bool add_last(Allocator* allocator) { return list().add_last(allocator); }

AllocatorList& list() {
#if TORVAN_SYSTEM_HEAP
    return global.list;
#else
    AllocatorList* ready = ready_list();
    if (ready == nullptr) platform::throw_not_installed("page allocator");
    return *ready;
#endif
}

}  // namespace allocators

}  // namespace kvr
