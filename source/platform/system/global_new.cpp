// The replacement global operator new and operator delete, in every form:
// all of them go through kvr::allocators (utility/memory/allocator.h), so a
// program that links the system role gets the engine's allocators.
#include "platform/system/system_layers.h"

#include <sys/single_threaded.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "platform/system/virtual_memory_page_allocator.h"
#include "utility/memory/allocator.h"
#include "utility/memory/page_allocator.h"
#include "utility/system/process_threads.h"

// Named on the link line of every program that links the system role, so
// that this object file, and with it the replacements, is never left out of
// the link.
extern "C" void torvan_global_operators_anchor() {}

namespace {

constinit std::atomic<bool> handed_over{false};

std::size_t to_size(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

// The first request hands the allocators their pages and the thread flag,
// however early it comes (before main, from another library's initialiser)
// and on whichever thread; later ones only read a flag.
inline void ready() noexcept {
    if (!handed_over.load(std::memory_order_acquire)) [[unlikely]]
        kvr::platform::install_process_memory();
}

}  // namespace

namespace kvr::platform {

void install_process_memory() noexcept {
    install_system_page_allocator(VirtualMemoryPageAllocator::instance());
    install_process_single_threaded(&__libc_single_threaded);
    handed_over.store(true, std::memory_order_release);
}

}  // namespace kvr::platform

void* operator new(std::size_t size) {
    ready();
    return kvr::allocators::allocate(size);
}
void* operator new[](std::size_t size) {
    ready();
    return kvr::allocators::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    ready();
    return kvr::allocators::allocate(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    ready();
    return kvr::allocators::allocate(size, to_size(alignment));
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ready();
    return kvr::allocators::try_allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ready();
    return kvr::allocators::try_allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    ready();
    return kvr::allocators::try_allocate(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    ready();
    return kvr::allocators::try_allocate(size, to_size(alignment));
}

void operator delete(void* pointer) noexcept { kvr::allocators::release(pointer); }
void operator delete[](void* pointer) noexcept { kvr::allocators::release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { kvr::allocators::release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { kvr::allocators::release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { kvr::allocators::release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { kvr::allocators::release(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
    kvr::allocators::release(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
    kvr::allocators::release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept { kvr::allocators::release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { kvr::allocators::release(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    kvr::allocators::release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    kvr::allocators::release(pointer);
}
