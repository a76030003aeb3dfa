#include "utility/memory/page_allocator.h"

#include <atomic>

#include "utility/system/platform_layer.h"

namespace kvr {

namespace {

constinit std::atomic<PageAllocator*> installed{nullptr};

}  // namespace

PageAllocator& system_page_allocator() {
    PageAllocator* pages = installed.load(std::memory_order_acquire);
    if (pages == nullptr) platform::throw_not_installed("page allocator");
    return *pages;
}

void install_system_page_allocator(PageAllocator& pages) noexcept {
    installed.store(&pages, std::memory_order_release);
}

PageAllocator* installed_system_page_allocator() noexcept {
    return installed.load(std::memory_order_acquire);
}

}  // namespace kvr
