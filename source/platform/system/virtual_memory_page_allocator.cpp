#include "platform/system/virtual_memory_page_allocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kvr {

namespace {

std::uintptr_t system_page_size() {
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

void* VirtualMemoryPageAllocator::reserve(std::size_t size) {
    if (size == 0) return nullptr;
    void* range = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return range == MAP_FAILED ? nullptr : range;
}

bool VirtualMemoryPageAllocator::commit(void* address, std::size_t size) {
    if (size == 0) return true;
    // The pools commit 4096-byte pages; the system's pages may be larger.
    const std::uintptr_t page = system_page_size();
    const auto start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) & ~(page - 1);
    return mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) == 0;
}

PageAllocator& system_page_allocator() { return VirtualMemoryPageAllocator::instance(); }

}  // namespace kvr
