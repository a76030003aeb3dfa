// The reserved range of address space behind a memory pool, and the byte
// counts the pools' statistics print.
//
// [base, limit) is reserved once; the pool takes pages in order from
// commit_next on, and they are never decommitted. The system commits them
// ahead of the pool in steps that double from 64 KiB up to 2 MiB, each
// aligned to its size (a range of 4 MiB or more starts on a 2 MiB boundary)
// and populated at once: two system calls and no page faults per step
// instead of a call and a fault per page, and whole 2 MiB stretches that the
// system may back with large pages. Page faults and the clearing of fresh pages were over half the time
// of loading a large document. The owning pool serialises access.
#pragma once

#include <cstddef>
#include <string>

namespace kvr {

class PageAllocator;

struct PoolRange {
    static constexpr std::size_t page_size = 4096;

    static constexpr std::size_t first_commit_step = 64 * 1024;
    static constexpr std::size_t largest_commit_step = 2 * 1024 * 1024;

    char* base = nullptr;
    char* limit = nullptr;
    char* commit_next = nullptr;       // the first page the pool has not taken
    char* committed_end = nullptr;     // the end of what the system committed

    // Reserves `bytes`, cut to whole pages and to 4 GiB (pools link their
    // blocks by 32-bit offsets). False, and the range stays empty, when there
    // is nothing to reserve or the system refuses.
    bool reserve(PageAllocator& pages, std::size_t bytes);
    // The next page, committed; null when the range is used up or the commit
    // is refused (then the page is tried again next time). When a whole step
    // is refused, the page alone is tried.
    char* commit_page(PageAllocator& pages);

    bool contains(const void* pointer) const {
        const char* p = static_cast<const char*>(pointer);
        return base <= p && p < limit;
    }
    // The pages the pool took (what its statistics call allocated).
    std::size_t committed_bytes() const { return static_cast<std::size_t>(commit_next - base); }
    std::size_t reserved_bytes() const { return static_cast<std::size_t>(limit - base); }
};

// A byte count as the allocators' statistics write it (format_byte_size over
// the divisors 1 to 1,000,000,000).
std::string statistics_bytes(std::size_t bytes);

}  // namespace kvr
