// Address space from the operating system, for the memory pools.
//
// A pool reserves one range of address space when it is made and commits it
// one 4096-byte page at a time as it grows. Ranges are never released and
// pages never decommitted. The platform layer implements the interface and
// provides the process's instance through system_page_allocator(); it makes
// no allocation, so the allocators behind operator new may use it.
// Callers serialise their own use of a range; the calls themselves may come
// from any thread.
#pragma once

#include <cstddef>

namespace kvr {

class PageAllocator {
public:
    // Reserves size bytes of address space, aligned to 4096 bytes, without
    // committing it. Null when the system refuses (or size is 0).
    virtual void* reserve(std::size_t size) = 0;
    // Commits [address, address + size) inside a reserved range for reading and
    // writing. False when the system refuses; the pages are then unusable.
    virtual bool commit(void* address, std::size_t size) = 0;

protected:
    ~PageAllocator() = default;
};

// The operating system's page allocator, made on first use, never destroyed.
PageAllocator& system_page_allocator();

}  // namespace kvr
