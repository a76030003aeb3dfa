#include "platform/system/virtual_memory_page_allocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kvr {

namespace {

// Linux 5.14 and later; older kernels refuse it and pages fault in instead.
#if defined(MADV_POPULATE_WRITE)
constexpr int populate_write = MADV_POPULATE_WRITE;
#else
constexpr int populate_write = 23;
#endif

std::uintptr_t system_page_size() {
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

void* VirtualMemoryPageAllocator::reserve(std::size_t size) {
    if (size == 0) return nullptr;
    void* range = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return nullptr;
    // Only a hint: only whole, aligned 2 MiB stretches can take huge pages.
    madvise(range, size, MADV_HUGEPAGE);
    return range;
}

bool VirtualMemoryPageAllocator::commit(void* address, std::size_t size) {
    if (size == 0) return true;
    // The pools commit 4096-byte pages; the system's pages may be larger.
    const std::uintptr_t page = system_page_size();
    const auto start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) & ~(page - 1);
    return mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) == 0;
}

void VirtualMemoryPageAllocator::populate(void* address, std::size_t size) {
    // Only a shortcut: the pages are usable whether or not it is taken.
    madvise(address, size, populate_write);
}

void VirtualMemoryPageAllocator::discard(void* address, std::size_t size) {
    // Private anonymous pages read as zeros after this, without a commit.
    madvise(address, size, MADV_DONTNEED);
}

void VirtualMemoryPageAllocator::release(void* address, std::size_t size) { munmap(address, size); }

}  // namespace kvr
