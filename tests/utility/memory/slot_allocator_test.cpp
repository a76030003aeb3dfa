#include "utility/memory/slot_allocator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "utility/memory/allocator_test_support.h"

namespace kvr {
namespace {

constexpr std::size_t slot_page = SlotAllocator::page_size;
constexpr std::size_t slots_per_page = (slot_page - 16) / 4;

char* page_start(const void* p) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(p) & ~(slot_page - 1));
}

struct SlotTest : ::testing::Test {
    testing::LimitedPageAllocator pages;
    SlotAllocator pool{16, pages, 64 * 1024};

    char* alloc(std::size_t size) { return static_cast<char*>(pool.allocate(size)); }
};

TEST_F(SlotTest, ReleasedSlotsAreReusedLastInFirstOut) {
    char* a = alloc(4);
    char* b = alloc(3);
    alloc(2);  // keeps the page in use
    EXPECT_EQ(b, a + 4);
    pool.free(a);
    pool.free(b);
    EXPECT_EQ(alloc(1), b);
    EXPECT_EQ(alloc(4), a);
}

TEST_F(SlotTest, EmptiedPageServesTheNextClassThatNeedsOne) {
    std::vector<char*> slots;
    for (std::size_t i = 0; i < slots_per_page; ++i) slots.push_back(alloc(4));
    char* first_page = page_start(slots.front());
    ASSERT_EQ(page_start(slots.back()), first_page);
    for (char* slot : slots) pool.free(slot);
    EXPECT_EQ(pool.free_page_count(), 1u);

    char* eight = alloc(8);
    EXPECT_EQ(page_start(eight), first_page);
    EXPECT_EQ(pool.committed_bytes(), slot_page);
    EXPECT_EQ(pool.free_page_count(), 0u);
    // The page's old free 4-byte slots are gone from their list.
    EXPECT_NE(page_start(alloc(4)), first_page);
    EXPECT_EQ(pool.committed_bytes(), 2 * slot_page);
}

TEST_F(SlotTest, AcceptsSizesWhoseAlignmentTheSlotsGive) {
    // Slots of 4·k bytes start 16 bytes into a page.
    for (std::size_t size = 0; size <= 17; ++size) {
        const bool expected = size <= 8 || (size >= 13 && size <= 16);
        EXPECT_EQ(pool.accepts(size), expected) << size;
    }
}

TEST_F(SlotTest, RandomWorkloadKeepsContentsAndCounts) {
    SlotAllocator big(16, pages, 1 << 20);
    testing::run_workload(
        7, 20000, 16, 800, [&](std::size_t size) { return big.allocate(size); },
        [&](void* p) { big.free(p); }, [](std::size_t) { return std::size_t{4}; },
        [&](const testing::ShadowHeap& shadow) {
            std::size_t rounded = 0;
            for (const auto& block : shadow.blocks()) rounded += (block.size + 3) / 4 * 4;
            ASSERT_EQ(big.used_bytes(), rounded);
        });
    EXPECT_EQ(big.free_page_count(), big.committed_bytes() / slot_page);
    EXPECT_GT(big.committed_bytes(), slot_page);
}

TEST_F(SlotTest, FullPoolStopsAcceptingUntilARelease) {
    SlotAllocator one_page(4, pages, slot_page);
    std::vector<char*> slots;
    while (one_page.accepts(4)) {
        char* slot = static_cast<char*>(one_page.allocate(4));
        if (slot == nullptr) break;
        slots.push_back(slot);
    }
    EXPECT_EQ(slots.size(), slots_per_page);
    EXPECT_FALSE(one_page.accepts(1));
    one_page.free(slots[10]);
    EXPECT_TRUE(one_page.accepts(1));
    EXPECT_EQ(one_page.allocate(1), slots[10]);
}

TEST_F(SlotTest, ReportTexts) {
    SlotAllocator eight(8, pages, 64 * 1024);
    for (int i = 0; i < 3; ++i) eight.allocate(4);
    eight.free(eight.allocate(8));
    eight.allocate(8);

    const char* summary =
        "Objects:          4\n"
        "Free pages:       0\n"
        "Used memory:       20     B\n"
        "Allocated memory:   8.19 KB\n"
        "Overhead:           8.17 KB\n"
        "Address space:     65.5  KB\n\n";
    struct Case {
        int level;
        std::string text;
    };
    const Case cases[] = {
        {0, "Slot allocator:       20     B in 4 objects,  65.5  KB address space.\n"},
        {1, std::string("Slot allocator\n--------------\n\n") + summary},
        {2, std::string("Slot allocator\n--------------\n\n"
                        "3 objects of size 4 (max count 3)\n"
                        "1 objects of size 8 (max count 1)\n\n") +
                summary},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(eight.report(out, c.level), 20u);
        EXPECT_EQ(out.str(), c.text) << "level " << c.level;
    }
}

}  // namespace
}  // namespace kvr
