// The page allocator over Linux virtual memory.
//
// Reserving maps an inaccessible, unbacked range (mmap with PROT_NONE and
// MAP_NORESERVE) and lets the kernel use transparent huge pages in it;
// committing makes pages of it readable and writable (mprotect); populating
// has the kernel back them in one call (MADV_POPULATE_WRITE, where the kernel
// has it), as a page fault costs far more than the clearing of the page it
// brings; discarding drops the pages' contents (MADV_DONTNEED); releasing
// unmaps. Reserve and commit report failure instead of
// ignoring it. Stateless; one instance, made on first use without
// allocating and never destroyed. Any thread may call it.
#pragma once

#include <cstddef>

#include "utility/memory/page_allocator.h"
#include "utility/objects/singleton.h"

namespace kvr {

class VirtualMemoryPageAllocator final
    : public PageAllocator,
      public AutoCreatedSingleton<VirtualMemoryPageAllocator, EmptySingeltonTagStruct> {
public:
    void* reserve(std::size_t size) override;
    bool commit(void* address, std::size_t size) override;
    void populate(void* address, std::size_t size) override;
    void discard(void* address, std::size_t size) override;
    void release(void* address, std::size_t size) override;

private:
    friend class AutoCreatedSingleton<VirtualMemoryPageAllocator, EmptySingeltonTagStruct>;
    VirtualMemoryPageAllocator() = default;
};

}  // namespace kvr
