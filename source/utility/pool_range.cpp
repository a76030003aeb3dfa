#include "utility/pool_range.h"

#include <algorithm>
#include <cstdint>

#include "utility/byte_size.h"
#include "utility/page_allocator.h"

namespace kvr {

bool PoolRange::reserve(PageAllocator& pages, std::size_t bytes) {
    bytes = std::min(bytes, std::size_t{1} << 32) & ~(page_size - 1);
    base = bytes == 0 ? nullptr : static_cast<char*>(pages.reserve(bytes));
    if (base == nullptr) return false;
    limit = base + bytes;
    commit_next = base;
    return true;
}

char* PoolRange::commit_page(PageAllocator& pages) {
    if (commit_next == limit || !pages.commit(commit_next, page_size)) return nullptr;
    char* page = commit_next;
    commit_next += page_size;
    return page;
}

std::string statistics_bytes(std::size_t bytes) {
    return format_byte_size(static_cast<std::int64_t>(bytes), 1, 1'000'000'000);
}

}  // namespace kvr
