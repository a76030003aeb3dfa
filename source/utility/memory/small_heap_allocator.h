// A pool of variable-sized small blocks.
//
// Blocks are multiples of the granularity (4, 8 or 16 bytes) and aligned to
// it. Free blocks of up to max_size bytes sit on one last-in first-out list
// per size (class k: k·granularity bytes); larger free blocks on one more
// list. A request takes a free block of its size, else splits the first block
// of a larger class, else carves the first large block, committing a new page
// when there is none. Released blocks merge with free neighbours, so a page
// whose blocks are all released is one large free block again. A bitmap of
// the non-empty classes finds the class to split without walking the lists.
//
// Merging is deferred: a released block whose size is a class goes first
// onto a last-in first-out cache of its class, still marked in use in the
// bitmap, and a request of that class takes it back from there. Merging a
// block with its neighbours cost as much as the rest of a release and an
// allocation together, and churn mostly asks again for sizes it released.
// Each class's cache holds at most an equal share of cache_byte_limit bytes;
// releases beyond that merge at once. (With one limit for all classes, churn
// of mixed sizes kept the cache full, and about every other release, whenever
// it was larger than the block just taken, merged. Each class's share, on its
// own, fills and empties as its own releases and requests come, so it is
// seldom full.) The cached blocks are merged, as their release would have done,
// before every read of the free lists (free_block_count, large_block_count,
// report), so those answer as if each release had merged at once, and before
// the pool gives up for want of pages. used_bytes and the live counts count a
// cached block as released. The pool commits pages while blocks wait in the
// cache, so it may hold up to cache_byte_limit more than merging at once
// would: merging before each commit emptied the cache so often that it cost
// more than it saved.
//
// Each 4096-byte page has a bitmap of one bit per cell (half the
// granularity, at least 4 bytes): the bit of a block's first cell is set, the
// bit of its second cell is set while the block is in use, all others clear.
// Sizes are read from the bitmap, so blocks carry no header; a free block
// keeps its list links and, when it has room (12 bytes and more), its size in
// its first bytes. The bitmaps lie side by side in a range of their own,
// committed ahead of the pages they describe; the first bitmap_bytes of each
// page, where its bitmap would otherwise be, stay unused, so blocks keep
// their places. Every release reads its page's bitmap: at the page starts all
// bitmaps fell into the same few sets of the first-level data cache, which
// held only a handful of them.
//
// The range of address space (and the bitmaps' range) is reserved when the
// pool is made (through a PageAllocator, not owned) and committed page by
// page, never decommitted. When the range is used up, or a commit fails, the
// pool stops accepting until the next release, and requests go on to the next
// allocator. A range that could not be reserved accepts nothing. Ranges above 4 GiB are cut to
// 4 GiB (links are 32-bit offsets into the range).
//
// Not thread-safe: the allocator list serialises calls, except accepts and
// owns, which are safe at any time.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utility/memory/allocator.h"
#include "utility/memory/pool_range.h"

namespace kvr {

class PageAllocator;

class SmallHeapAllocator final : public Allocator {
public:
    static constexpr std::size_t page_size = 4096;
    static constexpr std::size_t largest_max_size = 512;

    // Serves blocks of up to max_size bytes (at most largest_max_size) in steps
    // of granularity (4, 8 or 16; other values count as 16) from reserve_bytes
    // of address space (rounded down to whole pages).
    SmallHeapAllocator(std::size_t max_size, std::size_t granularity, PageAllocator& page_allocator,
                       std::size_t reserve_bytes);
    SmallHeapAllocator(const SmallHeapAllocator&) = delete;
    SmallHeapAllocator& operator=(const SmallHeapAllocator&) = delete;

    // Whether requests of size bytes are this pool's while it has room: those
    // whose block (the size rounded up to the granularity) fits in max_size
    // and whose alignment (block_alignment_for) the blocks give. A pool
    // coarser than 4 bytes leaves to finer pools the sizes that need no more
    // than 4-byte alignment and do not fill whole granules.
    bool serves(std::size_t size) const {
        if (size > max_size_) return false;
        const std::size_t request = size == 0 ? 1 : size;
        const std::size_t block = (request + granularity_ - 1) & ~(granularity_ - 1);
        const std::size_t needed = block_alignment_for(request);
        if (block > max_size_ || needed > (granularity_ < 16 ? granularity_ : 16)) return false;
        return needed > 4 || (((request + 3) & ~std::size_t{3}) & (granularity_ - 1)) == 0;
    }
    // Whether the pool takes requests it serves now (its range is not used up).
    bool has_room() const { return !full_.load(std::memory_order_relaxed); }
    bool accepts(std::size_t size) override { return has_room() && serves(size); }
    bool owns(const void* pointer) override { return range_.contains(pointer); }
    // Any size up to max_size; the block is aligned to the granularity.
    void* allocate(std::size_t size) override;
    // A released block that waits in the cache for requests of size bytes,
    // as allocate would hand it out; null, and nothing changed, when there
    // is none.
    void* take_cached(std::size_t size);
    void free(void* pointer) override;
    std::size_t report(std::ostream& out, int level) override;

    std::size_t granularity() const { return granularity_; }
    std::size_t used_bytes() const { return used_bytes_; }
    std::size_t peak_used_bytes() const { return peak_used_bytes_; }
    std::size_t committed_bytes() const { return range_.committed_bytes(); }
    std::size_t reserved_bytes() const { return range_.reserved_bytes(); }
    // These two merge the cached blocks first.
    std::size_t large_block_count() {
        merge_cached();
        return large_blocks_.count;
    }
    std::size_t free_block_count(std::size_t size_class) {
        merge_cached();
        return class_lists_[size_class].count;
    }
    // Blocks handed out of a class; a block that absorbed a carving leftover
    // counts in the class of its full size, the last class at most.
    std::size_t live_count(std::size_t size_class) const {
        return live_counts_[size_class] - cached_count(class_cells(size_class));
    }

    // The most bytes of released blocks that wait unmerged.
    static constexpr std::size_t cache_byte_limit = 128 * 1024;

private:
    static constexpr std::size_t class_capacity = largest_max_size / 4 + 1;
    static constexpr std::size_t class_words = (class_capacity + 63) / 64;
    struct FreeList {
        std::uint32_t head = 0;  // offset into the range, 0 for none
        std::size_t count = 0;
    };
    // Released blocks of one class waiting to be merged, linked through their
    // bytes 4 to 7 (load_link), and how many more the class may cache.
    struct CachedList {
        std::uint32_t head = 0;
        std::uint32_t room = 0;
    };

    char* at(std::uint32_t offset) const { return range_.base + offset; }
    std::size_t class_cells(std::size_t size_class) const {
        return (size_class << granularity_shift_) >> cell_shift_;
    }
    std::size_t cached_count(std::size_t cells) const { return cache_limits_[cells] - cached_[cells].room; }
    // A cached block's link to the next one of its class, at its 5th byte as
    // on the free lists.
    static std::uint32_t load_link(const char* block) {
        std::uint32_t link;
        std::memcpy(&link, block + 4, sizeof link);
        return link;
    }
    static void store_link(char* block, std::uint32_t link) { std::memcpy(block + 4, &link, sizeof link); }
    // 64 bits of a page bitmap from bit 8·byte + shift on (shift below 8),
    // read unaligned: the first 57 of them are the bitmap's or, past its end,
    // the next page's bitmap's (committed before its page is). The bitmap's
    // words are little-endian.
    static std::uint64_t bits_at(const char* bitmap, std::size_t byte, unsigned shift) {
        std::uint64_t value;
        std::memcpy(&value, bitmap + byte, sizeof value);
        return value >> shift;
    }
    // The bitmap of the page at offset (any offset into the page).
    char* bitmap_at(std::uint32_t offset) const {
        return bitmaps_.base + ((offset / page_size) << bitmap_shift_);
    }
    char* bitmap_of(const void* pointer) const { return bitmap_at(offset_of(pointer)); }
    // The cell of the block at pointer within its page.
    std::size_t cell_of(const void* pointer) const {
        return (offset_of(pointer) & (page_size - 1)) >> cell_shift_;
    }
    // The block at offset, or for 0 (no block) a scratch word that takes the
    // store instead, so that list links are written without a branch.
    char* block_or_scratch(std::uint32_t offset) { return offset != 0 ? at(offset) : scratch_.data(); }
    std::uint32_t offset_of(const void* pointer) const {
        return static_cast<std::uint32_t>(static_cast<const char*>(pointer) - range_.base);
    }
    FreeList& list_for(std::size_t bytes);
    void push(char* block, std::size_t bytes);
    void unlink(char* block, std::size_t bytes);
    char* pop(FreeList& list);
    char* pop_class(std::size_t size_class);
    std::size_t window_cells(const char* bitmap, std::size_t cell) const;
    std::size_t in_use_block_cells(const char* bitmap, std::size_t cell) const;
    std::size_t free_block_cells(const char* page, const char* bitmap, std::size_t cell) const;
    std::size_t previous_free_block(const char* bitmap, std::size_t cell) const;
    bool commit_bitmap(std::size_t page_index);
    bool add_page();
    void merge_block(char* page, char* bitmap, std::size_t start, std::size_t cells);
    void merge_cached();
    void merge_cached_class(std::size_t k);
    void* allocate_from_lists(std::size_t bytes);
    void release_now(char* page, char* bitmap, std::size_t start, std::size_t cells);
    std::size_t first_class_from(std::size_t size_class) const;
    char* split_larger(std::size_t bytes);
    char* carve_large(std::size_t& bytes);
    std::size_t class_of(std::size_t bytes) const;
    std::size_t two_cells() const { return std::size_t{2} << cell_shift_; }

    // The cells of the block for each request size. The caches are indexed
    // by a block's cells, so that a release, which reads those, looks up
    // nothing more; a block in use spans fewer than 256 cells, and those of
    // no class (which absorbed a carving leftover) have no room.
    std::array<std::uint8_t, largest_max_size + 1> request_cells_{};
    std::array<CachedList, 256> cached_{};
    std::array<std::uint32_t, 256> cache_limits_{};  // in blocks
    // Set when a block is cached, clear once all are merged.
    bool maybe_cached_ = false;
    std::array<FreeList, class_capacity> class_lists_{};
    // Bit k % 64 of word k / 64 is set while class_lists_[k] is not empty.
    std::array<std::uint64_t, class_words> nonempty_classes_{};
    // live_counts_ still counts the cached blocks, live_count takes them off;
    // used_bytes_ does not.
    std::array<std::size_t, class_capacity> live_counts_{};
    PoolRange range_;
    // The page bitmaps, bitmap_bytes_ each in the order of the pages. Bit 0
    // of each, a cell that no block covers, is set: it marks the end of the
    // page before, for the reads that run past that page's bitmap (up to 22
    // bytes; what is committed always reaches that far past the last page's).
    PoolRange bitmaps_;
    std::size_t granularity_;
    std::size_t bitmap_bytes_;
    unsigned bitmap_shift_;
    std::size_t cell_size_;
    unsigned granularity_shift_;  // sizes and positions by shifts: both are powers of two
    unsigned cell_shift_;
    FreeList large_blocks_{};
    std::size_t max_size_;
    std::size_t split_step_;  // classes between a block and the smallest one it may be split from
    std::size_t used_bytes_ = 0;
    std::size_t peak_used_bytes_ = 0;
    PageAllocator& page_allocator_;
    std::atomic<bool> full_{false};
    std::array<char, 16> scratch_{};
};

// allocate and free are defined here, so that the allocator list's calls take
// a cached block, or cache a released one, without a call.

static_assert(std::endian::native == std::endian::little, "the page bitmaps are read as little-endian words");

inline void* SmallHeapAllocator::take_cached(std::size_t size) {
    if (size > max_size_) return nullptr;
    const std::size_t cells = request_cells_[size];
    const std::size_t bytes = cells << cell_shift_;
    CachedList& cached = cached_[cells];
    if (cached.head == 0) return nullptr;
    // Still marked in use and still counted as handed out: nothing to change
    // in its page or in the live counts.
    char* block = at(cached.head);
    cached.head = load_link(block);
    ++cached.room;
    used_bytes_ += bytes;
    peak_used_bytes_ = used_bytes_ > peak_used_bytes_ ? used_bytes_ : peak_used_bytes_;
    return block;
}

inline void* SmallHeapAllocator::allocate(std::size_t size) {
    if (void* block = take_cached(size)) return block;
    if (size > max_size_) return nullptr;
    return allocate_from_lists(std::size_t{request_cells_[size]} << cell_shift_);
}

inline std::size_t SmallHeapAllocator::in_use_block_cells(const char* bitmap, std::size_t cell) const {
    // A block in use spans at most max_size plus a leftover, 129 cells, so
    // its next start bit lies within 168 bits of its third cell: three
    // unaligned reads, 56 bits apart. The first one, which finds the end of
    // every block of up to 58 cells, is branched on: most blocks are that
    // short, and a branch lets the release go on without waiting for the
    // other two. The bit just past the bitmap, bit 0 of the next page's, is
    // set and ends the page's last block.
    const std::size_t from = cell + 2;
    const std::size_t byte = from / 8;
    const auto shift = static_cast<unsigned>(from % 8);
    const auto count = [](std::uint64_t bits) { return static_cast<std::size_t>(std::countr_zero(bits)); };
    const std::uint64_t near = bits_at(bitmap, byte, shift);
    if (near != 0) [[likely]]
        return 2 + count(near);
    const std::uint64_t middle = bits_at(bitmap, byte + 7, shift);
    const std::uint64_t far = bits_at(bitmap, byte + 14, shift);
    return middle != 0 ? 58 + count(middle) : 114 + count(far);
}

inline void SmallHeapAllocator::free(void* pointer) {
    const std::uint32_t offset = offset_of(pointer);
    char* bitmap = bitmap_at(offset);
    const std::size_t start = (offset & (page_size - 1)) >> cell_shift_;
    const std::size_t cells = in_use_block_cells(bitmap, start);
    if (full_.load(std::memory_order_relaxed)) full_.store(false, std::memory_order_relaxed);

    used_bytes_ -= cells << cell_shift_;
    // Blocks that absorbed a carving leftover are of no class (no room);
    // they merge at once.
    CachedList& cached = cached_[cells];
    if (cached.room == 0) {
        return release_now(at(offset & ~std::uint32_t{page_size - 1}), bitmap, start, cells);
    }
    store_link(static_cast<char*>(pointer), cached.head);
    cached.head = offset;
    --cached.room;
    maybe_cached_ = true;
}

}  // namespace kvr
