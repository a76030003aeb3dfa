// The reserved range of address space behind a memory pool, and the byte
// counts the pools' statistics print.
//
// [base, limit) is reserved once; pages are committed in order from
// commit_next on and never decommitted. The owning pool serialises access.
#pragma once

#include <cstddef>
#include <string>

namespace kvr {

class PageAllocator;

struct PoolRange {
    static constexpr std::size_t page_size = 4096;

    char* base = nullptr;
    char* limit = nullptr;
    char* commit_next = nullptr;  // the first page never committed

    // Reserves `bytes`, cut to whole pages and to 4 GiB (pools link their
    // blocks by 32-bit offsets). False, and the range stays empty, when there
    // is nothing to reserve or the system refuses.
    bool reserve(PageAllocator& pages, std::size_t bytes);
    // The next page, committed; null when the range is used up or the commit
    // is refused (then the page is tried again next time).
    char* commit_page(PageAllocator& pages);

    bool contains(const void* pointer) const {
        const char* p = static_cast<const char*>(pointer);
        return base <= p && p < limit;
    }
    std::size_t committed_bytes() const { return static_cast<std::size_t>(commit_next - base); }
    std::size_t reserved_bytes() const { return static_cast<std::size_t>(limit - base); }
};

// A byte count as the allocators' statistics write it (format_byte_size over
// the divisors 1 to 1,000,000,000).
std::string statistics_bytes(std::size_t bytes);

}  // namespace kvr
