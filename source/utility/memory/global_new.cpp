// The replacement global operator new and operator delete, in every form:
// all of them go through kvr::allocators (allocator.h).
#include <cstddef>
#include <new>

#include "utility/memory/allocator.h"

// Named on the link line of every program that links the engine, so that this
// object file, and with it the replacements, is never left out of the link.
extern "C" void torvan_global_operators_anchor() {}

namespace {

std::size_t to_size(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

void* operator new(std::size_t size) { return kvr::allocators::allocate(size); }
void* operator new[](std::size_t size) { return kvr::allocators::allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return kvr::allocators::allocate(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return kvr::allocators::allocate(size, to_size(alignment));
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return kvr::allocators::try_allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return kvr::allocators::try_allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return kvr::allocators::try_allocate(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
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
