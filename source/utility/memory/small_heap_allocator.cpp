#include "utility/memory/small_heap_allocator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iomanip>
#include <ostream>

namespace kvr {

namespace {

// The helpers of allocate and free below are forced inline: each runs once or
// twice per call, and the calls cost as much as their bodies.

// A free block keeps, in its first bytes: the offsets of the previous and next
// blocks of its list and, on the large-block list, its size.
constexpr std::size_t prev_field = 0;
constexpr std::size_t next_field = 4;
constexpr std::size_t size_field = 8;

std::uint32_t load_field(const char* block, std::size_t field) {
    std::uint32_t value;
    std::memcpy(&value, block + field, sizeof value);
    return value;
}

void store_field(char* block, std::size_t field, std::uint32_t value) {
    std::memcpy(block + field, &value, sizeof value);
}

// A page bitmap, as 64-bit words: bit i of the page is bit i % 64 of word i / 64.
std::uint64_t* words(char* bitmap) { return reinterpret_cast<std::uint64_t*>(bitmap); }
const std::uint64_t* words(const char* bitmap) { return reinterpret_cast<const std::uint64_t*>(bitmap); }

bool bit(const char* bitmap, std::size_t cell) { return (words(bitmap)[cell / 64] >> (cell % 64)) & 1; }
void set_bit(char* bitmap, std::size_t cell) { words(bitmap)[cell / 64] |= std::uint64_t{1} << (cell % 64); }
void clear_bit(char* bitmap, std::size_t cell) {
    words(bitmap)[cell / 64] &= ~(std::uint64_t{1} << (cell % 64));
}

// The last bit at or before `from` whose value is `value`. The caller knows one exists.
std::size_t previous_bit(const char* bitmap, std::size_t from, bool value) {
    std::size_t index = from / 64;
    const std::uint64_t flip = value ? 0 : ~std::uint64_t{0};
    std::uint64_t word = (words(bitmap)[index] ^ flip) & (~std::uint64_t{0} >> (63 - from % 64));
    while (word == 0) word = words(bitmap)[--index] ^ flip;
    return index * 64 + 63 - static_cast<std::size_t>(std::countl_zero(word));
}

// How far a bitmap read (bits_at) may run past the bitmap's end, rounded up.
constexpr std::size_t bitmap_read_slack = 32;

char* page_of(const void* pointer) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(pointer) &
                                   ~(SmallHeapAllocator::page_size - 1));
}

}  // namespace

SmallHeapAllocator::SmallHeapAllocator(std::size_t max_size, std::size_t granularity,
                                       PageAllocator& page_allocator, std::size_t reserve_bytes)
    : granularity_(granularity == 4 || granularity == 8 ? granularity : 16),
      bitmap_bytes_(page_size / (std::max<std::size_t>(granularity_ / 2, 4) * 8)),
      bitmap_shift_(static_cast<unsigned>(std::countr_zero(bitmap_bytes_))),
      cell_size_(std::max<std::size_t>(granularity_ / 2, 4)),
      granularity_shift_(static_cast<unsigned>(std::countr_zero(granularity_))),
      cell_shift_(static_cast<unsigned>(std::countr_zero(cell_size_))),
      max_size_(std::min(max_size, largest_max_size) / granularity_ * granularity_),
      split_step_(std::max<std::size_t>((2 * cell_size_ + granularity_ - 1) / granularity_, 1)),
      page_allocator_(page_allocator) {
    if (!range_.reserve(page_allocator_, reserve_bytes) ||
        !bitmaps_.reserve(page_allocator_, (range_.reserved_bytes() / page_size) * bitmap_bytes_ +
                                               bitmap_read_slack + page_size - 1)) {
        full_.store(true, std::memory_order_relaxed);
    }
    for (std::size_t size = 0; size <= max_size_; ++size) {
        // Every block covers at least two cells (its start and in-use bits).
        const std::size_t bytes = std::max((size + granularity_ - 1) & ~(granularity_ - 1), two_cells());
        request_cells_[size] = static_cast<std::uint8_t>(bytes >> cell_shift_);
    }
    // Equal shares in bytes: the classes together cache at most cache_byte_limit.
    const std::size_t classes = max_size_ >> granularity_shift_;
    for (std::size_t k = 1; k <= classes; ++k) {
        const std::size_t cells = class_cells(k);
        if (cells < 2) continue;  // no block is that small
        cache_limits_[cells] =
            static_cast<std::uint32_t>(cache_byte_limit / classes / (k << granularity_shift_));
        cached_[cells].room = cache_limits_[cells];
    }
}

std::size_t SmallHeapAllocator::class_of(std::size_t bytes) const {
    return std::min(bytes, max_size_) >> granularity_shift_;
}

[[gnu::always_inline]] inline SmallHeapAllocator::FreeList& SmallHeapAllocator::list_for(std::size_t bytes) {
    return bytes > max_size_ ? large_blocks_ : class_lists_[bytes >> granularity_shift_];
}

[[gnu::always_inline]] inline void SmallHeapAllocator::push(char* block, std::size_t bytes) {
    FreeList* list;
    if (bytes > max_size_) {
        list = &large_blocks_;
    } else {
        const std::size_t k = bytes >> granularity_shift_;
        list = &class_lists_[k];
        nonempty_classes_[k / 64] |= std::uint64_t{1} << (k % 64);
    }
    // Every free block with room for it keeps its size, not only large ones:
    // a long free neighbour's size is then read instead of scanned for.
    if (bytes >= size_field + sizeof(std::uint32_t)) store_field(block, size_field, static_cast<std::uint32_t>(bytes));
    store_field(block, prev_field, 0);
    store_field(block, next_field, list->head);
    store_field(block_or_scratch(list->head), prev_field, offset_of(block));
    list->head = offset_of(block);
    ++list->count;
}

[[gnu::always_inline]] inline void SmallHeapAllocator::unlink(char* block, std::size_t bytes) {
    FreeList& list = list_for(bytes);
    const std::uint32_t prev = load_field(block, prev_field);
    const std::uint32_t next = load_field(block, next_field);
    // Selected, not branched on: whether a block has neighbours on its list is
    // as good as random.
    char* before = prev != 0 ? at(prev) + next_field : reinterpret_cast<char*>(&list.head);
    std::memcpy(before, &next, sizeof next);
    store_field(block_or_scratch(next), prev_field, prev);
    if (--list.count == 0 && bytes <= max_size_) {
        const std::size_t k = bytes >> granularity_shift_;
        nonempty_classes_[k / 64] &= ~(std::uint64_t{1} << (k % 64));
    }
}

[[gnu::always_inline]] inline char* SmallHeapAllocator::pop(FreeList& list) {
    char* block = at(list.head);
    const std::uint32_t next = load_field(block, next_field);
    list.head = next;
    store_field(block_or_scratch(next), prev_field, 0);
    --list.count;
    return block;
}

[[gnu::always_inline]] inline char* SmallHeapAllocator::pop_class(std::size_t size_class) {
    char* block = pop(class_lists_[size_class]);
    const std::uint64_t emptied = class_lists_[size_class].count == 0;
    nonempty_classes_[size_class / 64] &= ~(emptied << (size_class % 64));
    return block;
}

[[gnu::always_inline]] inline std::size_t SmallHeapAllocator::window_cells(const char* bitmap,
                                                                           std::size_t cell) const {
    // The next set bit, from the block's third cell, looked for in two words at
    // once without a branch on the first: a block of a class ends within them.
    const std::size_t end = page_size >> cell_shift_;
    const std::size_t from = cell + 2;
    if (from >= end) return end - cell;
    const std::size_t index = from / 64;
    const std::uint64_t low = words(bitmap)[index] & (~std::uint64_t{0} << (from % 64));
    // Past the bitmap's last word, bit 0 of the next one stands for the page's end.
    const std::uint64_t high = (index + 1) * 64 < end ? words(bitmap)[index + 1] : 1;
    if ((low | high) == 0) return 0;
    // Selected by a mask, not branched on: which word holds the bit is as
    // good as random. The count then never sees an empty word.
    const std::uint64_t low_empty = std::uint64_t{0} - (low == 0);
    const std::uint64_t word = low | (high & low_empty);
    const std::size_t offset = (low_empty & 64) + static_cast<std::size_t>(std::countr_zero(word));
    return std::min(index * 64 + offset, end) - cell;
}

[[gnu::always_inline]] inline std::size_t SmallHeapAllocator::free_block_cells(const char* page,
                                                                               const char* bitmap,
                                                                               std::size_t cell) const {
    // Beyond the window a free block spans more than 64 cells, room enough
    // for the size it keeps.
    if (const std::size_t cells = window_cells(bitmap, cell); cells != 0) return cells;
    return load_field(page + (cell << cell_shift_), size_field) >> cell_shift_;
}

[[gnu::always_inline]] inline std::size_t SmallHeapAllocator::previous_free_block(const char* bitmap,
                                                                                  std::size_t cell) const {
    // The bits before a block read, backwards: zero or more clear bits, then a
    // run of set bits that starts at a block start. Within a run every block
    // is an in-use pair of set bits except possibly a free block's single
    // start bit at its end, so the run's length tells which one ends it: an
    // odd length, a free block starting at the run's last bit.
    if (cell == bitmap_bytes_ >> cell_shift_) return 0;
    const std::size_t before = cell - 1;
    // The bits of before's word up to it, moved up so that before is bit 63.
    const std::uint64_t word = words(bitmap)[before / 64] << (63 - before % 64);
    const std::size_t real_bits = before % 64 + 1;
    if (word != 0) {
        const auto gap = static_cast<std::size_t>(std::countl_zero(word));
        const auto run = static_cast<std::size_t>(std::countl_one(word << gap));
        if (gap + run < real_bits) return run % 2 == 1 ? before - gap : 0;
    }
    // The run, or the gap before it, reaches into earlier words.
    const std::size_t last = previous_bit(bitmap, before, true);
    const std::size_t run_start = previous_bit(bitmap, last, false) + 1;
    return (last - run_start) % 2 == 0 ? last : 0;
}

// Commits the bitmaps up to the one of the page at page_index and the bytes
// that a read of it may run past its end.
bool SmallHeapAllocator::commit_bitmap(std::size_t page_index) {
    const std::size_t needed = (page_index + 1) * bitmap_bytes_ + bitmap_read_slack;
    while (bitmaps_.committed_bytes() < needed) {
        if (bitmaps_.commit_page(page_allocator_) == nullptr) return false;
    }
    return true;
}

bool SmallHeapAllocator::add_page() {
    if (!commit_bitmap(range_.committed_bytes() / page_size)) return false;
    char* page = range_.commit_page(page_allocator_);
    if (page == nullptr) return false;
    // The bitmaps are committed zero-filled, but for the end marker of the
    // page before.
    char* bitmap = bitmap_of(page);
    set_bit(bitmap, 0);
    set_bit(bitmap + bitmap_bytes_, 0);
    set_bit(bitmap, bitmap_bytes_ >> cell_shift_);
    push(page + bitmap_bytes_, page_size - bitmap_bytes_);
    return true;
}

[[gnu::always_inline]] inline std::size_t SmallHeapAllocator::first_class_from(std::size_t size_class) const {
    if (size_class >= class_capacity) return class_capacity;
    std::size_t index = size_class / 64;
    std::uint64_t word = nonempty_classes_[index] & (~std::uint64_t{0} << (size_class % 64));
    while (word == 0) {
        if (++index == class_words) return class_capacity;
        word = nonempty_classes_[index];
    }
    return index * 64 + static_cast<std::size_t>(std::countr_zero(word));
}

[[gnu::always_inline]] inline char* SmallHeapAllocator::split_larger(std::size_t bytes) {
    // Every class from split_step_ above the request leaves a remainder of at
    // least two cells, so the first non-empty one of them is the one to split.
    const std::size_t i = first_class_from((bytes >> granularity_shift_) + split_step_);
    if (i == class_capacity) return nullptr;
    char* block = pop_class(i);
    set_bit(bitmap_of(block), cell_of(block + bytes));
    push(block + bytes, (i << granularity_shift_) - bytes);
    return block;
}

[[gnu::always_inline]] inline char* SmallHeapAllocator::carve_large(std::size_t& bytes) {
    char* block = pop(large_blocks_);
    const std::size_t rest = load_field(block, size_field) - bytes;
    if (rest >= two_cells()) {
        set_bit(bitmap_of(block), cell_of(block + bytes));
        push(block + bytes, rest);
    } else {
        bytes += rest;  // a leftover smaller than two cells stays with the block
    }
    return block;
}

// The lists' part of allocate, for a request of `bytes` whose class has no
// cached block: the class, a split, else a carving; the cached blocks are
// merged when no page can be committed.
void* SmallHeapAllocator::allocate_from_lists(std::size_t bytes) {
    const std::size_t own_class = bytes >> granularity_shift_;
    char* block;
    for (;;) {
        block = class_lists_[own_class].count != 0 ? pop_class(own_class) : split_larger(bytes);
        if (block != nullptr) break;
        if (large_blocks_.count != 0 || add_page()) {
            block = carve_large(bytes);
            break;
        }
        if (!maybe_cached_) {
            full_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        merge_cached();
    }
    set_bit(bitmap_of(block), cell_of(block) + 1);
    used_bytes_ += bytes;
    peak_used_bytes_ = std::max(peak_used_bytes_, used_bytes_);
    ++live_counts_[class_of(bytes)];
    return block;
}

// Marks the block of `cells` cells at `start` free, merges it with its free
// neighbours and files the result.
void SmallHeapAllocator::merge_block(char* page, char* bitmap, std::size_t start, std::size_t cells) {
    clear_bit(bitmap, start + 1);
    if (const std::size_t previous = previous_free_block(bitmap, start); previous != 0) {
        unlink(page + (previous << cell_shift_), (start - previous) << cell_shift_);
        clear_bit(bitmap, start);
        cells += start - previous;
        start = previous;
    }
    const std::size_t next = start + cells;
    if (next < (page_size >> cell_shift_) && !bit(bitmap, next + 1)) {
        const std::size_t next_cells = free_block_cells(page, bitmap, next);
        unlink(page + (next << cell_shift_), next_cells << cell_shift_);
        clear_bit(bitmap, next);
        cells += next_cells;
    }
    push(page + (start << cell_shift_), cells << cell_shift_);
}

void SmallHeapAllocator::merge_cached_class(std::size_t k) {
    const std::size_t cells = class_cells(k);
    if (cells < 2) return;
    for (std::uint32_t offset = cached_[cells].head; offset != 0;) {
        char* block = at(offset);
        offset = load_link(block);
        merge_block(page_of(block), bitmap_of(block), cell_of(block), cells);
    }
    live_counts_[k] -= cached_count(cells);
    cached_[cells] = CachedList{0, cache_limits_[cells]};
}

void SmallHeapAllocator::merge_cached() {
    if (!maybe_cached_) return;
    for (std::size_t k = 1; k <= max_size_ >> granularity_shift_; ++k) merge_cached_class(k);
    maybe_cached_ = false;
}

// used_bytes_ already leaves the block out.
void SmallHeapAllocator::release_now(char* page, char* bitmap, std::size_t start, std::size_t cells) {
    --live_counts_[class_of(cells << cell_shift_)];
    merge_block(page, bitmap, start, cells);
}

std::size_t SmallHeapAllocator::report(std::ostream& out, int level) {
    merge_cached();
    const std::size_t classes = max_size_ / granularity_;
    std::size_t used = 0;
    std::size_t objects = 0;
    for (std::size_t k = 1; k <= classes; ++k) {
        used += live_counts_[k] * k * granularity_;
        objects += live_counts_[k];
    }

    if (level == 0) {
        out << "Heap allocator (" << std::setw(2) << granularity_ << "): " << statistics_bytes(used) << " in "
            << objects << " objects, " << statistics_bytes(reserved_bytes()) << " address space."
            << std::endl;
        return used;
    }
    out << "Heap allocator (" << granularity_ << ")\n------------------\n\n";
    if (level >= 2) {
        for (std::size_t k = 1; k <= classes; ++k) {
            if (live_counts_[k] == 0 && class_lists_[k].count == 0) continue;
            out << live_counts_[k] << " objects of size " << k * granularity_ << ", " << class_lists_[k].count
                << " free slots." << std::endl;
        }
        out << "\n";
    }
    out << "Objects:          " << objects << std::endl
        << "Used memory:      " << statistics_bytes(used_bytes_) << std::endl
        << "Max used memory:  " << statistics_bytes(peak_used_bytes_) << std::endl
        << "Allocated memory: " << statistics_bytes(committed_bytes()) << std::endl
        << "Unused allocated: " << statistics_bytes(peak_used_bytes_ - used_bytes_) << std::endl
        << "Overhead:         " << statistics_bytes(committed_bytes() - peak_used_bytes_) << std::endl
        << "Address space:    " << statistics_bytes(reserved_bytes()) << "\n\n";
    return used;
}

}  // namespace kvr
