// Address space from the operating system, for the memory pools.
//
// A pool reserves one range of address space when it is made and commits it
// in steps as it grows (pool_range.h); the malloc allocator maps its largest
// blocks one range each and releases the range with the block. The platform's
// system role implements the interface and installs the process's instance
// (install_system_page_allocator) before anything allocates: its operator new
// does so on the process's first request. The instance makes no allocation,
// so the allocators behind operator new may use it.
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
    // writing, zero-filled. False when the system refuses; the pages are then
    // unusable. The system backs them with memory on first touch, page by
    // page, or 2 MiB at a time where a whole aligned stretch is committed.
    virtual bool commit(void* address, std::size_t size) = 0;
    // Backs committed pages with memory at once, rather than at a page fault
    // each; only a shortcut, which the system may not take.
    virtual void populate(void* address, std::size_t size) = 0;
    // Hands the memory behind committed pages back to the system: they stay
    // committed and read as zeros when next touched (a fault a page, as
    // fresh pages).
    virtual void discard(void* address, std::size_t size) = 0;
    // Gives back a whole range that reserve answered, committed or not.
    virtual void release(void* address, std::size_t size) = 0;

protected:
    ~PageAllocator() = default;
};

// The operating system's page allocator, as installed, never destroyed.
// Throws std::logic_error "[Platform] No page allocator installed" when none
// is.
PageAllocator& system_page_allocator();
// Installs the process's page allocator: the process's allocator list
// (allocator.h) is built over the one installed when it is first used. Any
// thread.
void install_system_page_allocator(PageAllocator& pages) noexcept;
// The installed one, or null.
PageAllocator* installed_system_page_allocator() noexcept;

}  // namespace kvr
