#include "utility/memory/small_heap_allocator.h"

#include <algorithm>
#include <iomanip>
#include <new>
#include <ostream>

#include "utility/memory/page_allocator.h"

namespace kvr {

SmallHeapAllocator::SmallHeapAllocator(std::size_t max_size, std::size_t granularity,
                                       PageAllocator& page_allocator, std::size_t reserve_bytes)
    : granularity_(granularity == 4 || granularity == 8 ? granularity : 16),
      max_size_(std::min({max_size, largest_max_size, most_classes * granularity_})),
      page_allocator_(page_allocator) {
    for (std::size_t size = 0; size <= max_size_; ++size) {
        const std::size_t k = std::max<std::size_t>((size + granularity_ - 1) / granularity_, 1);
        request_class_[size] = static_cast<std::uint8_t>(k);
    }
    current_.fill(&none_);  // also for sizes above max_size, never read
    partial_.fill(no_page);
    none_.state = PageState::used_up;
    const bool reserved = range_.reserve(page_allocator_, std::min(reserve_bytes, most_pages * page_size));
    // The headers' range, rounded up to whole pages.
    const std::size_t header_bytes = range_.reserved_bytes() / page_size * sizeof(PageHeader);
    if (!reserved || !headers_.reserve(page_allocator_, (header_bytes + page_size - 1) & ~(page_size - 1))) {
        full_.store(true, std::memory_order_relaxed);
        return;
    }
    span_ = range_.reserved_bytes();
}

// A free page that kept its memory, else a discarded one; null when there is
// neither.
SmallHeapAllocator::PageHeader* SmallHeapAllocator::pop_free_page() {
    if (free_pages_ != no_page) {
        PageHeader* page = header(free_pages_);
        free_pages_ = page->next;
        --free_page_count_;
        return page;
    }
    if (discarded_pages_ != no_page) {
        PageHeader* page = header(discarded_pages_);
        discarded_pages_ = page->next;
        --discarded_page_count_;
        return page;
    }
    return nullptr;
}

void SmallHeapAllocator::discard_page(PageHeader* page) {
    page_allocator_.discard(range_.base + std::size_t{index_of(page)} * page_size, page_size);
    page->state = PageState::discarded;
    page->next = discarded_pages_;
    discarded_pages_ = index_of(page);
    ++discarded_page_count_;
}

std::size_t SmallHeapAllocator::release_free_pages() {
    const std::size_t released = free_page_count_ * page_size;
    while (free_pages_ != no_page) {
        PageHeader* page = header(free_pages_);
        free_pages_ = page->next;
        discard_page(page);
    }
    free_page_count_ = 0;
    return released;
}

// A free page, else a newly committed one, made the current page of the
// class with all its blocks on its list; null when there is none.
SmallHeapAllocator::PageHeader* SmallHeapAllocator::take_page(std::size_t size_class) {
    PageHeader* page = pop_free_page();
    std::uint32_t index;
    if (page != nullptr) {
        index = index_of(page);
    } else {
        // The new page's header first, so that a page taken always has one.
        index = static_cast<std::uint32_t>(page_count());
        if (headers_.committed_bytes() <= index * sizeof(PageHeader) &&
            headers_.commit_page(page_allocator_) == nullptr)
            return nullptr;
        // The range commits 4096 bytes at a time, in order.
        char* start = range_.commit_next;
        for (std::size_t taken = 0; taken < page_size; taken += PoolRange::page_size) {
            if (range_.commit_page(page_allocator_) == nullptr) {
                range_.commit_next = start;
                return nullptr;
            }
        }
        page = ::new (static_cast<void*>(header(index))) PageHeader{};
    }
    const auto bytes = static_cast<std::uint32_t>(size_class * granularity_);
    const std::uint32_t first = index * static_cast<std::uint32_t>(page_size);
    const std::uint32_t last = first + static_cast<std::uint32_t>(blocks_per_page(size_class) - 1) * bytes;
    for (std::uint32_t offset = first; offset != last; offset += bytes) {
        const std::uint32_t next = offset + bytes;
        std::memcpy(range_.base + offset, &next, sizeof next);
    }
    std::memcpy(range_.base + last, &none, sizeof none);
    *page = PageHeader{};  // what the page held for its last class goes
    page->released = first;
    page->bytes = static_cast<std::uint16_t>(bytes);
    page->size_class = static_cast<std::uint8_t>(size_class);
    page->state = PageState::current;
    page_classes_[index] = page->size_class;
    return page;
}

SmallHeapAllocator::PageHeader* SmallHeapAllocator::reuse_partial(PageHeader* page) {
    unlink_partial(page);
    page->state = PageState::current;
    return page;
}

// A partial page of the class, else a free or new one, made current; null,
// and the pool full, when there is none. A holder looks for a page it held
// before first, then takes a free page: a page another thread held still has
// that thread's blocks, side by side with those it would hand out.
SmallHeapAllocator::PageHeader* SmallHeapAllocator::next_page(std::size_t size_class, std::uint16_t holder) {
    if (holder != 0) {
        constexpr int pages_looked_at = 8;
        std::uint16_t index = partial_[size_class];
        for (int looked = 0; index != no_page && looked < pages_looked_at; ++looked) {
            PageHeader* page = header(index);
            if (page->holder == holder) return reuse_partial(page);
            index = page->next;
        }
        if (free_pages_ != no_page || discarded_pages_ != no_page) return take_page(size_class);
    }
    if (partial_[size_class] != no_page) return reuse_partial(header(partial_[size_class]));
    PageHeader* page = take_page(size_class);
    if (page == nullptr) full_.store(true, std::memory_order_relaxed);
    return page;
}

void* SmallHeapAllocator::allocate_from_other_page(std::size_t size) {
    // The class's current page is used up: set it aside until a block of it comes back.
    const std::size_t size_class = request_class_[size];
    PageHeader* page = current_[size];
    if (page != &none_) page->state = PageState::used_up;
    page = next_page(size_class, 0);
    if (page == nullptr) {
        set_current(size_class, &none_);
        return nullptr;
    }
    set_current(size_class, page);
    char* block = range_.base + page->released;
    page->released = load_link(block);
    ++page->live;
    count_taken(page->bytes);
    return block;
}

std::size_t SmallHeapAllocator::take_for_holder(std::size_t size, std::uint16_t holder, std::uint16_t& held,
                                                void** out, std::size_t count) {
    const std::size_t size_class = request_class_[size];
    PageHeader* page = held == no_page ? nullptr : header(held);
    std::size_t taken = 0;
    while (taken < count) {
        if (page == nullptr || page->released == none) {
            if (page != nullptr) page->state = PageState::used_up;
            page = next_page(size_class, holder);
            if (page == nullptr) break;
            page->state = PageState::held;
            page->holder = holder;
        }
        char* block = range_.base + page->released;
        page->released = load_link(block);
        ++page->live;
        count_taken(page->bytes);
        out[taken++] = block;
    }
    held = page == nullptr ? no_page : index_of(page);
    return taken;
}

void SmallHeapAllocator::give_up_page(std::uint16_t held) {
    PageHeader* page = header(held);
    if (page->released == none) {
        page->state = PageState::used_up;  // back to its class with its first released block
        return;
    }
    // As a used-up page into which a block comes back, and emptied on the way.
    page->state = PageState::used_up;
    page_released_into(page);
    if (page->live == 0) page_released_into(page);
}

void SmallHeapAllocator::set_current(std::size_t size_class, PageHeader* page) {
    const std::size_t last = std::min(size_class * granularity_, max_size_);
    for (std::size_t size = (size_class - 1) * granularity_; size <= last; ++size) {
        if (request_class_[size] == size_class) current_[size] = page;
    }
}

void SmallHeapAllocator::unlink_partial(PageHeader* page) {
    if (page->previous != no_page) {
        header(page->previous)->next = page->next;
    } else {
        partial_[page->size_class] = page->next;
    }
    if (page->next != no_page) header(page->next)->previous = page->previous;
    page->next = no_page;
    page->previous = no_page;
}

// After a release into a page that was used up, or that it emptied.
void SmallHeapAllocator::page_released_into(PageHeader* page) {
    full_.store(false, std::memory_order_relaxed);
    if (page->state == PageState::used_up) {
        // A page holds at least 8 blocks, so the first release does not empty it.
        page->state = PageState::partial;
        page->previous = no_page;
        page->next = partial_[page->size_class];
        if (page->next != no_page) header(page->next)->previous = index_of(page);
        partial_[page->size_class] = index_of(page);
        return;
    }
    // The current page stays with its class even when empty, so that a class
    // whose last block comes and goes does not format a page each time.
    if (page->state != PageState::partial) return;
    unlink_partial(page);
    page->state = PageState::free;
    page->next = free_pages_;
    free_pages_ = index_of(page);
    ++free_page_count_;
}

template <class Visit>
void SmallHeapAllocator::for_each_page(Visit visit) const {
    for (std::size_t i = 0; i < page_count(); ++i) visit(*header(static_cast<std::uint32_t>(i)));
}

std::size_t SmallHeapAllocator::live_count(std::size_t size_class) const {
    std::size_t live = 0;
    for_each_page([&](const PageHeader& page) {
        if (!serves_no_class(page.state) && page.size_class == size_class) live += page.live;
    });
    return live;
}

std::size_t SmallHeapAllocator::free_block_count(std::size_t size_class) const {
    std::size_t blocks = 0;
    for_each_page([&](const PageHeader& page) {
        if (!serves_no_class(page.state) && page.size_class == size_class)
            blocks += blocks_per_page(size_class) - page.live;
    });
    return blocks;
}

std::size_t SmallHeapAllocator::report(std::ostream& out, int level) {
    const std::size_t classes = (max_size_ + granularity_ - 1) / granularity_;
    std::array<std::size_t, class_capacity> live{};
    std::array<std::size_t, class_capacity> unused{};
    for_each_page([&](const PageHeader& page) {
        if (serves_no_class(page.state)) return;
        live[page.size_class] += page.live;
        unused[page.size_class] += blocks_per_page(page.size_class) - page.live;
    });
    std::size_t used = 0;
    std::size_t objects = 0;
    for (std::size_t k = 1; k <= classes; ++k) {
        used += live[k] * k * granularity_;
        objects += live[k];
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
            if (live[k] == 0 && unused[k] == 0) continue;
            out << live[k] << " objects of size " << k * granularity_ << ", " << unused[k] << " free slots."
                << std::endl;
        }
        out << "\n";
    }
    out << "Objects:          " << objects << std::endl
        << "Used memory:      " << statistics_bytes(used_bytes()) << std::endl
        << "Max used memory:  " << statistics_bytes(peak_used_bytes_) << std::endl
        << "Allocated memory: " << statistics_bytes(committed_bytes()) << std::endl
        << "Unused allocated: " << statistics_bytes(peak_used_bytes_ - used_bytes()) << std::endl
        << "Overhead:         " << statistics_bytes(committed_bytes() - peak_used_bytes_) << std::endl
        << "Address space:    " << statistics_bytes(reserved_bytes()) << "\n\n";
    return used;
}

}  // namespace kvr
