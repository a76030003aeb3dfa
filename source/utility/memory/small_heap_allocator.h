// A pool of small blocks, in pages of one size each.
//
// Blocks are multiples of the granularity (4, 8 or 16 bytes) and aligned to
// it; size class k holds blocks of k·granularity bytes, up to max_size. Each
// 64 KiB page of the range serves one class at a time, its blocks side by
// side from the page's start (pages of 4096 bytes held so few of the larger
// blocks that a class with a hundred live ones changed pages every few
// requests). A page's 16-byte header lies in a table of its
// own, found from a block's address by its page's index: the class, the
// number of blocks handed out and the page's own last-in first-out list of
// released blocks, linked through their first four bytes. Blocks carry
// nothing of their own. There is no splitting and no merging: a release is a
// push onto its page's list, a request a pop from its class's current page.
// (Finding a block's size and neighbours by reading a bitmap, splitting and
// merging made a release a chain of dependent reads, twice the time of a
// pool that only pushes. Headers at the pages' starts, 4096 bytes apart, all
// fell into the same few sets of the first-level data cache.)
//
// Each class takes blocks from one current page. When that page is used up it
// is set aside, and the class goes on with a page of its own that has
// released blocks (the last one that got any), else with a free page. A page
// whose blocks are all released, other than a current one, becomes a free
// page that any class takes before the pool commits a new one. On
// release_free_pages, the pool hands the free pages' memory back to the
// system (PageAllocator::discard) and takes such pages only after those that
// kept theirs: a burst of small blocks (a level's set-up) would otherwise
// stay resident for the process's life. It does so only when asked, after a
// burst: discarding as pages empty made work that takes and frees many
// pages in turn fault every page in again (loading the XML cache document
// after document took twenty times as long). The threads' caches of blocks
// (thread_block_cache.h) take theirs apart from the current pages, each from
// pages it holds alone (take_for_holder).
//
// The range of address space (and the headers' range) is reserved when the
// pool is made (through a PageAllocator, not owned) and committed page by
// page (pool_range.h), the headers ahead of their pages. When the range is
// used up, or a commit fails, the pool stops accepting, and requests go on to
// the next allocator, until a release gives a block back to a used-up page or
// empties a page (a release into a class's current page leaves it full: a
// test of the flag on every release cost more than the rare block lost). A range that could not
// be reserved accepts nothing. Ranges are cut to 65,535 pages (4 GiB less a
// page; links are 32-bit offsets into the range, pages 16-bit indexes).
//
// Statistics: used_bytes and the peak are counted as blocks come and go; the
// per-class counts (live_count, free_block_count) are read from the page
// headers, a walk over the committed pages.
//
// Not thread-safe: the allocator list serialises calls, except accepts, owns
// and block_bytes, which are safe at any time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utility/memory/allocator.h"
#include "utility/memory/pool_range.h"

namespace kvr {

class PageAllocator;

class SmallHeapAllocator final : public Allocator {
public:
    static constexpr std::size_t page_size = 65536;
    static constexpr std::size_t largest_max_size = 1024;
    static constexpr std::size_t most_classes = 128;
    // No page, for a holder (take_for_holder).
    static constexpr std::uint16_t no_page = 0xffff;

    // Serves blocks of up to max_size bytes (at most largest_max_size, and at
    // most most_classes granules) in steps of granularity (4, 8 or 16; other
    // values count as 16) from reserve_bytes of address space (rounded down
    // to whole pages).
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
    bool owns(const void* pointer) override { return offset_in_range(pointer) < span_; }
    // Any size up to max_size (0 counts as 1); the block is aligned to the
    // granularity. Null when the size is larger or no page can be had.
    void* allocate(std::size_t size) override;
    // A block from the current page of the class of size bytes (which the
    // pool serves), as allocate would hand it out; null, and nothing changed,
    // when that page has none left (allocate then goes on with other pages).
    void* take_released(std::size_t size);
    // allocate for a size the pool serves.
    void* allocate_served(std::size_t size);
    void free(void* pointer) override;
    // free for a block of this pool; false, and nothing done, for any other
    // pointer (null too).
    bool free_if_owned(void* pointer);
    // For a thread's cache of blocks, which holds a page of its own per class
    // so that threads do not share the cache lines of their blocks: up to
    // `count` blocks of the class of `size` bytes (a size the pool serves),
    // written to `out`, from the page `held` (no_page for none). When that
    // page has none left it is set aside and the holder (`holder`, not 0)
    // holds another: a partial page of the class it held before (among the
    // first few), else a free page, else any partial page, else a new one.
    // Returns how many were taken: fewer when no page can be had. Released blocks go back to
    // their page, whichever holds it; a held page stays with its holder, even
    // when all its blocks come back, until give_up_page.
    std::size_t take_for_holder(std::size_t size, std::uint16_t holder, std::uint16_t& held, void** out,
                                std::size_t count);
    // The holder of the page (not no_page) gives it up, after giving back
    // the blocks it keeps: it goes to the free pages, the class's partial
    // pages or, used up, aside.
    void give_up_page(std::uint16_t held);
    // Hands the memory of every free page back to the system; answers the
    // bytes given back.
    std::size_t release_free_pages();
    std::size_t report(std::ostream& out, int level) override;

    std::size_t granularity() const { return granularity_; }
    std::size_t used_bytes() const { return taken_bytes_ - released_bytes_; }
    std::size_t peak_used_bytes() const { return peak_used_bytes_; }
    std::size_t committed_bytes() const { return range_.committed_bytes(); }
    std::size_t reserved_bytes() const { return range_.reserved_bytes(); }
    // Committed pages that serve no class, with their memory, and without.
    std::size_t free_page_count() const { return free_page_count_; }
    std::size_t discarded_page_count() const { return discarded_page_count_; }
    // Blocks of a class handed out, and not handed out on the class's pages.
    std::size_t live_count(std::size_t size_class) const;
    std::size_t free_block_count(std::size_t size_class) const;
    // The page of a block this pool handed out, counted from the range's start.
    std::size_t page_index(const void* block) const { return offset_of(block) / page_size; }
    // The class and the bytes of a block this pool handed out. Safe without
    // the lock while the block is out: only an empty page changes class.
    std::size_t block_class(const void* block) const { return page_classes_[page_index(block)]; }
    std::size_t block_bytes(const void* block) const { return block_class(block) * granularity_; }
    // The blocks of one page of the class.
    std::size_t blocks_per_page(std::size_t size_class) const { return page_size / (size_class * granularity_); }

private:
    static constexpr std::size_t class_capacity = most_classes + 1;
    static constexpr std::uint32_t none = 0xffffffff;      // no block
    static constexpr std::size_t most_pages = no_page;  // so that page indexes fit in 16 bits
    // A discarded page is free, without its memory.
    enum class PageState : std::uint8_t { free, current, partial, used_up, held, discarded };
    static bool serves_no_class(PageState state) {
        return state == PageState::free || state == PageState::discarded;
    }
    struct PageHeader {
        std::uint32_t released = none;  // offset of the first block not handed out
        std::uint16_t live = 0;         // blocks handed out
        std::uint16_t bytes = 0;        // of each block
        // Indexes of the neighbours on the class's list of partial pages, or
        // (next only) on the free or the discarded pages' list.
        std::uint16_t next = no_page;
        std::uint16_t previous = no_page;
        std::uint8_t size_class = 0;
        PageState state = PageState::free;
        std::uint16_t holder = 0;  // that held it last (take_for_holder), 0 for none
    };
    static_assert(sizeof(PageHeader) == 16);

    // Wraps around for pointers below the range, so one comparison with
    // span_ tells the range's own.
    std::uintptr_t offset_in_range(const void* pointer) const {
        return reinterpret_cast<std::uintptr_t>(pointer) - reinterpret_cast<std::uintptr_t>(range_.base);
    }
    std::uint32_t offset_of(const void* pointer) const {
        return static_cast<std::uint32_t>(static_cast<const char*>(pointer) - range_.base);
    }
    PageHeader* header(std::size_t page_index) const {
        return reinterpret_cast<PageHeader*>(headers_.base) + page_index;
    }
    std::uint16_t index_of(const PageHeader* page) const {
        return static_cast<std::uint16_t>(page - reinterpret_cast<const PageHeader*>(headers_.base));
    }
    std::size_t page_count() const { return range_.committed_bytes() / page_size; }
    static std::uint32_t load_link(const char* block) {
        std::uint32_t link;
        std::memcpy(&link, block, sizeof link);
        return link;
    }
    void count_taken(std::size_t bytes) {
        taken_bytes_ += bytes;
        if (used_bytes() > peak_used_bytes_) [[unlikely]]
            peak_used_bytes_ = used_bytes();
    }
    void free_at(void* pointer, std::uint32_t offset);
    void* allocate_from_other_page(std::size_t size);
    void set_current(std::size_t size_class, PageHeader* page);
    PageHeader* take_page(std::size_t size_class);
    PageHeader* pop_free_page();
    void discard_page(PageHeader* page);
    PageHeader* next_page(std::size_t size_class, std::uint16_t holder);
    PageHeader* reuse_partial(PageHeader* page);
    void page_released_into(PageHeader* page);
    void unlink_partial(PageHeader* page);
    template <class Visit>
    void for_each_page(Visit visit) const;

    // Class of each request size.
    std::array<std::uint8_t, largest_max_size + 1> request_class_{};
    // The class of each page, beside its header: a thread's release reads it
    // without waiting for the header's cache line, which other threads' calls
    // write.
    std::array<std::uint8_t, most_pages> page_classes_{};
    // The page each class takes blocks from, by request size (one read less
    // on the way to a block than by class); none_ (used up, never changed)
    // while it has none, so that the common path needs no test for it.
    std::array<PageHeader*, largest_max_size + 1> current_{};
    // Head of each class's list of pages with released blocks (not current).
    std::array<std::uint16_t, class_capacity> partial_{};
    PageHeader none_{};
    std::uint16_t free_pages_ = no_page;
    std::size_t free_page_count_ = 0;
    std::uint16_t discarded_pages_ = no_page;
    std::size_t discarded_page_count_ = 0;
    PoolRange range_;
    std::size_t span_ = 0;  // of range_, 0 when it was not reserved
    PoolRange headers_;     // one PageHeader a page of range_
    std::size_t granularity_;
    std::size_t max_size_;
    // Bytes handed out and given back, ever (modulo 2^64): one counter for
    // each side, so that a request and a release do not each wait for the
    // other's update of one counter.
    std::size_t taken_bytes_ = 0;
    std::size_t released_bytes_ = 0;
    std::size_t peak_used_bytes_ = 0;
    PageAllocator& page_allocator_;
    std::atomic<bool> full_{false};
};

// allocate and free are defined here, so that the allocator list's calls
// take or give back a block of a page without a call.

inline void* SmallHeapAllocator::take_released(std::size_t size) {
    PageHeader* page = current_[size];
    const std::uint32_t offset = page->released;
    if (offset == none) return nullptr;
    char* block = range_.base + offset;
    page->released = load_link(block);
    ++page->live;
    count_taken(page->bytes);
    return block;
}

inline void* SmallHeapAllocator::allocate_served(std::size_t size) {
    if (void* block = take_released(size)) return block;
    return allocate_from_other_page(size);
}

inline void* SmallHeapAllocator::allocate(std::size_t size) {
    return size <= max_size_ ? allocate_served(size) : nullptr;
}

inline void SmallHeapAllocator::free_at(void* pointer, std::uint32_t offset) {
    PageHeader* page = header(offset / page_size);
    std::memcpy(pointer, &page->released, sizeof page->released);
    page->released = offset;
    released_bytes_ += page->bytes;
    // A used-up page goes back on its class's list; an emptied one, unless
    // current, to the free pages. Either gives a full pool room again.
    if (--page->live == 0 || page->state == PageState::used_up) [[unlikely]]
        page_released_into(page);
}

inline void SmallHeapAllocator::free(void* pointer) { free_at(pointer, offset_of(pointer)); }

inline bool SmallHeapAllocator::free_if_owned(void* pointer) {
    const std::uintptr_t offset = offset_in_range(pointer);
    if (offset >= span_) return false;
    free_at(pointer, static_cast<std::uint32_t>(offset));
    return true;
}

}  // namespace kvr
