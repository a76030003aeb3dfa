#include "platform/system/virtual_memory_page_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kvr {
namespace {

TEST(VirtualMemoryPageAllocator, ReservesAlignedRangesAndCommitsPagesOfThem) {
    PageAllocator& pages = VirtualMemoryPageAllocator::instance();
    EXPECT_EQ(&system_page_allocator(), &pages);
    constexpr std::size_t size = 1 << 20;
    auto* range = static_cast<char*>(pages.reserve(size));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(range) % 4096, 0u);
    for (std::size_t offset : {std::size_t{0}, size / 2, size - 4096}) {
        ASSERT_TRUE(pages.commit(range + offset, 4096));
        EXPECT_EQ(range[offset + 100], 0);
        range[offset] = 1;
        range[offset + 4095] = 2;
        EXPECT_EQ(range[offset] + range[offset + 4095], 3);
    }
}

TEST(VirtualMemoryPageAllocator, ReportsRefusals) {
    PageAllocator& pages = system_page_allocator();
    EXPECT_EQ(pages.reserve(0), nullptr);
    EXPECT_EQ(pages.reserve(std::size_t{1} << 62), nullptr);  // beyond the address space
    // Not a mapping of this process: the kernel refuses.
    EXPECT_FALSE(pages.commit(reinterpret_cast<void*>(std::uintptr_t{1} << 46), 4096));
}

}  // namespace
}  // namespace kvr
