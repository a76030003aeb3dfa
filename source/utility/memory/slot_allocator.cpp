#include "utility/memory/slot_allocator.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

namespace kvr {

struct SlotAllocator::PageHeader {
    std::uint32_t slot_size;
    std::uint32_t live;
    PageHeader* next_free;  // on the free-page list
};

namespace {

constexpr std::size_t header_size = 16;
static_assert(sizeof(void*) + 8 <= header_size);

std::uint32_t load_link(const void* slot) {
    std::uint32_t link;
    std::memcpy(&link, slot, sizeof link);
    return link;
}

void store_link(void* slot, std::uint32_t link) { std::memcpy(slot, &link, sizeof link); }

std::size_t offset_in_page(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer) & (SlotAllocator::page_size - 1);
}

}  // namespace

SlotAllocator::SlotAllocator(std::size_t max_size, PageAllocator& page_allocator, std::size_t reserve_bytes)
    : max_size_(std::min(max_size, largest_max_size)), page_allocator_(page_allocator) {
    static_assert(sizeof(PageHeader) <= header_size);
    if (!range_.reserve(page_allocator_, reserve_bytes)) full_.store(true, std::memory_order_relaxed);
}

SlotAllocator::PageHeader* SlotAllocator::page_of(const void* pointer) const {
    return reinterpret_cast<PageHeader*>(reinterpret_cast<std::uintptr_t>(pointer) & ~(page_size - 1));
}

std::uint32_t SlotAllocator::offset_of(const void* pointer) const {
    return static_cast<std::uint32_t>(static_cast<const char*>(pointer) - range_.base);
}

SlotAllocator::PageHeader* SlotAllocator::take_page(std::uint32_t slot_size) {
    PageHeader* page = free_pages_;
    if (page != nullptr) {
        free_pages_ = page->next_free;
        --free_page_count_;
    } else {
        char* fresh = range_.commit_page(page_allocator_);
        if (fresh == nullptr) return nullptr;
        page = ::new (static_cast<void*>(fresh)) PageHeader{};
    }
    page->slot_size = slot_size;
    page->live = 0;
    page->next_free = nullptr;
    return page;
}

void* SlotAllocator::allocate(std::size_t size) {
    if (size > max_size_) return nullptr;
    const std::size_t slot_size = std::max<std::size_t>((size + 3) & ~std::size_t{3}, 4);
    const std::size_t k = slot_size / 4;

    char* slot;
    if (free_slots_[k] != 0) {
        slot = at(free_slots_[k]);
        free_slots_[k] = load_link(slot);
    } else {
        char* next = next_slot_[k];
        if (next == nullptr || offset_in_page(next) == 0 || offset_in_page(next) + slot_size > page_size) {
            PageHeader* page = take_page(static_cast<std::uint32_t>(slot_size));
            if (page == nullptr) {
                full_.store(true, std::memory_order_relaxed);
                return nullptr;
            }
            next = reinterpret_cast<char*>(page) + header_size;
        }
        slot = next;
        next_slot_[k] = next + slot_size;
    }
    ++page_of(slot)->live;
    peak_counts_[k] = std::max(peak_counts_[k], ++live_counts_[k]);
    return slot;
}

void SlotAllocator::remove_free_slots_in(std::size_t size_class, const PageHeader* page) {
    std::uint32_t* link = &free_slots_[size_class];
    while (*link != 0) {
        char* slot = at(*link);
        if (page_of(slot) == page) {
            *link = load_link(slot);
        } else {
            // The link lives in the slot's first bytes; step through it in place.
            link = reinterpret_cast<std::uint32_t*>(slot);
        }
    }
}

void SlotAllocator::free(void* pointer) {
    PageHeader* page = page_of(pointer);
    const std::size_t k = page->slot_size / 4;
    store_link(pointer, free_slots_[k]);
    free_slots_[k] = offset_of(pointer);
    --live_counts_[k];
    if (--page->live == 0) {
        page->next_free = free_pages_;
        free_pages_ = page;
        ++free_page_count_;
        if (next_slot_[k] != nullptr && page_of(next_slot_[k]) == page) next_slot_[k] = nullptr;
        remove_free_slots_in(k, page);
    }
    if (full_.load(std::memory_order_relaxed)) full_.store(false, std::memory_order_relaxed);
}

std::size_t SlotAllocator::used_bytes() const {
    std::size_t used = 0;
    for (std::size_t k = 1; k <= max_size_ / 4; ++k) used += live_counts_[k] * 4 * k;
    return used;
}

std::size_t SlotAllocator::report(std::ostream& out, int level) {
    const std::size_t used = used_bytes();
    std::size_t objects = 0;
    for (std::size_t k = 1; k <= max_size_ / 4; ++k) objects += live_counts_[k];

    if (level == 0) {
        out << "Slot allocator:      " << statistics_bytes(used) << " in " << objects << " objects, "
            << statistics_bytes(reserved_bytes()) << " address space." << std::endl;
        return used;
    }
    out << "Slot allocator\n--------------\n\n";
    if (level >= 2) {
        for (std::size_t k = 1; k <= max_size_ / 4; ++k) {
            out << live_counts_[k] << " objects of size " << 4 * k << " (max count " << peak_counts_[k] << ")"
                << std::endl;
        }
        out << "\n";
    }
    out << "Objects:          " << objects << std::endl
        << "Free pages:       " << free_page_count_ << std::endl
        << "Used memory:      " << statistics_bytes(used) << std::endl
        << "Allocated memory: " << statistics_bytes(committed_bytes()) << std::endl
        << "Overhead:         " << statistics_bytes(committed_bytes() - used) << std::endl
        << "Address space:    " << statistics_bytes(reserved_bytes()) << "\n\n";
    return used;
}

}  // namespace kvr
