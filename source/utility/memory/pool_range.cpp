#include "utility/memory/pool_range.h"

#include <algorithm>
#include <cstdint>

#include "utility/memory/page_allocator.h"
#include "utility/text/byte_size.h"

namespace kvr {

bool PoolRange::reserve(PageAllocator& pages, std::size_t bytes) {
    bytes = std::min(bytes, std::size_t{1} << 32) & ~(page_size - 1);
    // A large range gets the slack to start on a step boundary; the slack
    // stays reserved and unused.
    const std::size_t slack = bytes >= 2 * largest_commit_step ? largest_commit_step - page_size : 0;
    base = bytes == 0 ? nullptr : static_cast<char*>(pages.reserve(bytes + slack));
    if (base == nullptr) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    if (slack != 0) base += ((address + slack) & ~std::uintptr_t{largest_commit_step - 1}) - address;
    limit = base + bytes;
    commit_next = base;
    committed_end = base;
    return true;
}

char* PoolRange::commit_page(PageAllocator& pages) {
    if (commit_next == limit) return nullptr;
    if (commit_next == committed_end) {
        // Doubling what is committed keeps each step aligned to its size.
        const std::size_t committed = static_cast<std::size_t>(committed_end - base);
        const std::size_t step = std::clamp(committed, first_commit_step, largest_commit_step);
        const std::size_t size = std::min(step, static_cast<std::size_t>(limit - committed_end));
        if (pages.commit(committed_end, size)) {
            // The pool takes the step's pages one after the other from now on.
            pages.populate(committed_end, size);
            committed_end += size;
        } else if (pages.commit(committed_end, page_size)) {
            committed_end += page_size;
        } else {
            return nullptr;
        }
    }
    char* page = commit_next;
    commit_next += page_size;
    return page;
}

std::string statistics_bytes(std::size_t bytes) {
    return format_byte_size(static_cast<std::int64_t>(bytes), 1, 1'000'000'000);
}

}  // namespace kvr
