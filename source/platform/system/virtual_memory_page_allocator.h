// The page allocator over Linux virtual memory.
//
// Reserving maps an inaccessible, unbacked range (mmap with PROT_NONE and
// MAP_NORESERVE); committing makes pages of it readable and writable
// (mprotect), and the kernel backs them on first touch. Both report failure
// instead of ignoring it. Stateless; one instance, made on first use without
// allocating and never destroyed. Any thread may call it.
#pragma once

#include <cstddef>

#include "utility/page_allocator.h"
#include "utility/singleton.h"

namespace kvr {

class VirtualMemoryPageAllocator final
    : public PageAllocator,
      public AutoCreatedSingleton<VirtualMemoryPageAllocator, EmptySingeltonTagStruct> {
public:
    void* reserve(std::size_t size) override;
    bool commit(void* address, std::size_t size) override;

private:
    friend class AutoCreatedSingleton<VirtualMemoryPageAllocator, EmptySingeltonTagStruct>;
    VirtualMemoryPageAllocator() = default;
};

}  // namespace kvr
