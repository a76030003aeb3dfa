#include "utility/memory/small_heap_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "utility/memory/allocator_test_support.h"

namespace kvr {
namespace {

constexpr std::size_t heap_page = SmallHeapAllocator::page_size;

struct SmallHeapTest : ::testing::Test {
    testing::LimitedPageAllocator pages;
    SmallHeapAllocator pool16{1024, 16, pages, 16 * heap_page};
    SmallHeapAllocator pool4{512, 4, pages, 16 * heap_page};

    static char* alloc(SmallHeapAllocator& pool, std::size_t size) {
        return static_cast<char*>(pool.allocate(size));
    }
};

TEST_F(SmallHeapTest, BlocksTakeTheirClassSizeAndAlignmentOnAPageOfTheirClass) {
    struct Case {
        SmallHeapAllocator SmallHeapTest::*pool;
        std::size_t size;
        std::size_t block;  // bytes counted
        std::size_t alignment;
    };
    const Case cases[] = {
        {&SmallHeapTest::pool16, 0, 16, 16},    {&SmallHeapTest::pool16, 8, 16, 16},
        {&SmallHeapTest::pool16, 17, 32, 16},   {&SmallHeapTest::pool16, 500, 512, 16},
        {&SmallHeapTest::pool16, 512, 512, 16}, {&SmallHeapTest::pool16, 1000, 1008, 16},
        {&SmallHeapTest::pool4, 1, 4, 4},
        {&SmallHeapTest::pool4, 5, 8, 8},       {&SmallHeapTest::pool4, 7, 8, 8},
        {&SmallHeapTest::pool4, 13, 16, 16},    {&SmallHeapTest::pool4, 510, 512, 16},
    };
    for (const Case& c : cases) {
        SmallHeapAllocator& pool = this->*c.pool;
        SCOPED_TRACE(::testing::Message() << "granularity " << pool.granularity() << ", size " << c.size);
        const std::size_t used = pool.used_bytes();
        char* first = alloc(pool, c.size);
        char* second = alloc(pool, c.size);
        EXPECT_EQ(pool.used_bytes() - used, 2 * c.block);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % c.alignment, 0u);
        // Side by side (in either order once released blocks are reused).
        EXPECT_EQ(std::max(first, second) - std::min(first, second), static_cast<std::ptrdiff_t>(c.block));
        EXPECT_EQ(pool.page_index(first), pool.page_index(second));
        pool.free(first);
        pool.free(second);
        EXPECT_EQ(pool.used_bytes(), used);
    }
    // One page for each class asked for: 16, 32, 512 and 1008 bytes; 4, 8, 16 and 512.
    EXPECT_EQ(pool16.committed_bytes(), 4 * heap_page);
    EXPECT_EQ(pool4.committed_bytes(), 4 * heap_page);
    EXPECT_NE(pool16.page_index(alloc(pool16, 16)), pool16.page_index(alloc(pool16, 32)));
}

TEST_F(SmallHeapTest, ReleasedBlocksAreReusedLastInFirstOut) {
    for (SmallHeapAllocator* pool : {&pool16, &pool4}) {
        char* a = alloc(*pool, 48);
        char* b = alloc(*pool, 48);
        alloc(*pool, 48);
        pool->free(a);
        pool->free(b);
        EXPECT_EQ(alloc(*pool, 48), b);
        EXPECT_EQ(alloc(*pool, 48), a);
        EXPECT_EQ(alloc(*pool, 48), a + 3 * 48) << "then the page's fresh blocks";
        EXPECT_EQ(pool->committed_bytes(), heap_page) << "granularity " << pool->granularity();
    }
}

TEST_F(SmallHeapTest, AUsedUpPageServesAgainOnceABlockOfItComesBack) {
    const std::size_t per_page = pool16.blocks_per_page(32);
    ASSERT_EQ(per_page, heap_page / 512);
    std::vector<char*> blocks;
    for (std::size_t i = 0; i < per_page + 2; ++i) blocks.push_back(alloc(pool16, 512));
    EXPECT_EQ(pool16.committed_bytes(), 2 * heap_page);
    pool16.free(blocks[2]);
    pool16.free(blocks[4]);
    EXPECT_EQ(pool16.free_block_count(32), per_page - 2 + 2);
    // The current page's blocks first, then the first page's released ones.
    for (std::size_t i = 0; i < per_page - 2; ++i) blocks.push_back(alloc(pool16, 512));
    EXPECT_EQ(pool16.page_index(blocks.back()), pool16.page_index(blocks[per_page]));
    EXPECT_EQ(alloc(pool16, 512), blocks[4]);
    EXPECT_EQ(alloc(pool16, 512), blocks[2]);
    EXPECT_EQ(pool16.committed_bytes(), 2 * heap_page);
    EXPECT_EQ(pool16.live_count(32), 2 * per_page);
    EXPECT_EQ(pool16.free_block_count(32), 0u);
}

TEST_F(SmallHeapTest, AnEmptiedPageIsFreedForAnyClassButTheCurrentOneStays) {
    const std::size_t per_page = pool16.blocks_per_page(32);
    std::vector<char*> first_page;
    for (std::size_t i = 0; i < per_page; ++i) first_page.push_back(alloc(pool16, 512));
    char* on_current = alloc(pool16, 512);
    for (char* block : first_page) pool16.free(block);
    EXPECT_EQ(pool16.free_page_count(), 1u);
    EXPECT_EQ(pool16.free_block_count(32), per_page - 1) << "only the current page's";
    // Another class takes the freed page before a new one is committed.
    char* small = alloc(pool16, 16);
    EXPECT_EQ(pool16.page_index(small), pool16.page_index(first_page.front()));
    EXPECT_EQ(pool16.free_page_count(), 0u);
    EXPECT_EQ(pool16.committed_bytes(), 2 * heap_page);
    // Emptying the current page keeps it for its class.
    pool16.free(on_current);
    EXPECT_EQ(pool16.free_page_count(), 0u);
    EXPECT_EQ(alloc(pool16, 512), on_current);
}

// After a burst, the free pages' memory goes back to the system; they serve
// again after the pages that kept theirs, before any new page is committed.
TEST_F(SmallHeapTest, FreePagesGiveTheirMemoryBackOnRequestAndServeAgain) {
    const std::size_t per_page = pool16.blocks_per_page(32);
    std::vector<char*> burst;
    for (std::size_t i = 0; i < 3 * per_page; ++i) {
        burst.push_back(alloc(pool16, 512));
        std::fill(burst.back(), burst.back() + 512, 'b');
    }
    char* on_current = alloc(pool16, 512);
    for (char* block : burst) pool16.free(block);
    ASSERT_EQ(pool16.free_page_count(), 3u);
    const std::size_t committed = pool16.committed_bytes();

    EXPECT_EQ(pool16.release_free_pages(), 3 * heap_page);
    EXPECT_EQ(pages.discards(), 3u);
    EXPECT_EQ(pool16.free_page_count(), 0u);
    EXPECT_EQ(pool16.discarded_page_count(), 3u);
    EXPECT_EQ(burst[per_page + 1][100], 0) << "the page's memory was given back";
    EXPECT_EQ(pool16.release_free_pages(), 0u);
    EXPECT_EQ(pages.discards(), 3u) << "a page is given back once";
    EXPECT_EQ(pool16.free_block_count(32), per_page - 1) << "only the current page's";

    // The given-back pages serve any class, and a page emptied since serves
    // before a new one is committed.
    const std::size_t per_small_page = pool16.blocks_per_page(1);
    std::vector<char*> small;
    for (std::size_t i = 0; i <= 2 * per_small_page; ++i) small.push_back(alloc(pool16, 16));
    EXPECT_EQ(pool16.discarded_page_count(), 0u);
    for (std::size_t i = 0; i < per_small_page; ++i) pool16.free(small[i]);
    ASSERT_EQ(pool16.free_page_count(), 1u);
    const std::size_t emptied = pool16.page_index(small[0]);
    std::vector<char*> more;
    for (std::size_t i = 0; i < per_page; ++i) more.push_back(alloc(pool16, 512));  // fills the current page
    EXPECT_EQ(pool16.page_index(more.back()), emptied);
    std::fill(more.back(), more.back() + 512, 'm');
    EXPECT_EQ(pool16.committed_bytes(), committed) << "no new page while free ones were left";
    for (std::size_t i = 0; i < per_page; ++i) more.push_back(alloc(pool16, 512));
    EXPECT_GT(pool16.committed_bytes(), committed);
    EXPECT_EQ(pool16.live_count(32), 2 * per_page + 1);
    for (char* block : more) pool16.free(block);
    for (std::size_t i = per_small_page; i < small.size(); ++i) pool16.free(small[i]);
    pool16.free(on_current);
    EXPECT_EQ(pool16.used_bytes(), 0u);
}

// Holders (the threads' caches) take blocks from pages of their own, apart
// from the current pages; a holder that needs another page takes back one it
// held before over a page another holder held, whose blocks would share cache
// lines with its own.
TEST_F(SmallHeapTest, HoldersTakeBlocksFromPagesOfTheirOwnAndTakeTheirOwnBack) {
    const std::size_t per_page = pool16.blocks_per_page(32);
    char* current = alloc(pool16, 512);
    std::array<std::uint16_t, 2> held{SmallHeapAllocator::no_page, SmallHeapAllocator::no_page};
    std::array<std::vector<char*>, 2> taken;
    // One block for holder h (marked h + 1); true when it moved to another page.
    auto take_one = [&](std::size_t h) {
        const std::uint16_t before = held[h];
        void* block = nullptr;
        EXPECT_EQ(pool16.take_for_holder(512, static_cast<std::uint16_t>(h + 1), held[h], &block, 1), 1u);
        taken[h].push_back(static_cast<char*>(block));
        EXPECT_EQ(pool16.page_index(block), held[h]);
        return held[h] != before;
    };
    for (std::size_t h : {0, 1}) {
        EXPECT_TRUE(take_one(h));
        EXPECT_NE(held[h], pool16.page_index(current));
        while (!take_one(h)) {
        }
        EXPECT_EQ(taken[h].size(), per_page + 1);  // a page used up, and one block of the next
    }
    EXPECT_NE(held[0], held[1]);
    const std::size_t first_of_0 = pool16.page_index(taken[0].front());
    // Both used-up pages get a block back; holder 1's is the newer partial page.
    for (std::size_t h : {0, 1}) {
        pool16.free(taken[h].front());
        taken[h].erase(taken[h].begin());
    }
    while (!take_one(0)) {
    }
    EXPECT_EQ(held[0], first_of_0);

    // Given up with all their blocks back, the pages are free again, but the current one.
    for (std::size_t h : {0, 1}) {
        for (char* block : taken[h]) pool16.free(block);
        pool16.give_up_page(held[h]);
    }
    pool16.free(current);
    EXPECT_EQ(pool16.used_bytes(), 0u);
    EXPECT_EQ(pool16.free_page_count(), pool16.committed_bytes() / heap_page - 1);
}

TEST_F(SmallHeapTest, EveryPageOfALargeRangeServesAndIsFreedAgain) {
    // 64 pages: the range is committed in more than one step.
    constexpr std::size_t page_count = 64;
    for (std::size_t granularity : {16, 4}) {
        SCOPED_TRACE(granularity);
        SmallHeapAllocator pool(512, granularity, pages, page_count * heap_page);
        std::vector<char*> blocks;
        while (char* block = alloc(pool, 512)) {
            *block = static_cast<char>(blocks.size());
            blocks.push_back(block);
        }
        EXPECT_EQ(blocks.size(), page_count * pool.blocks_per_page(512 / granularity));
        EXPECT_EQ(pool.committed_bytes(), pool.reserved_bytes());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_EQ(*blocks[i], static_cast<char>(i));
            pool.free(blocks[i]);
        }
        EXPECT_EQ(pool.used_bytes(), 0u);
        EXPECT_EQ(pool.live_count(512 / granularity), 0u);
        // All of them: the class has no current page since the pool ran out.
        EXPECT_EQ(pool.free_page_count(), page_count);
        // And every page serves again, any class.
        std::size_t served = 0;
        while (alloc(pool, 256) != nullptr) ++served;
        EXPECT_EQ(served, page_count * pool.blocks_per_page(256 / granularity));
    }
}

TEST_F(SmallHeapTest, RandomWorkloadKeepsContentsAndCounts) {
    SmallHeapAllocator big16(1024, 16, pages, 64 * heap_page);
    SmallHeapAllocator big4(512, 4, pages, 128 * heap_page);
    for (SmallHeapAllocator* pool : {&big16, &big4}) {
        SCOPED_TRACE(pool->granularity());
        const std::size_t g = pool->granularity();
        std::size_t highest = 0;
        std::size_t step = 0;
        testing::run_workload(
            static_cast<std::uint32_t>(g), 20000, g == 16 ? 1024 : 512, 60,
            [&](std::size_t size) { return pool->allocate(size); }, [&](void* p) { pool->free(p); },
            [&](std::size_t size) { return std::min(block_alignment_for((size + g - 1) / g * g), g); },
            [&](const testing::ShadowHeap& shadow) {
                std::size_t rounded = 0;
                for (const auto& block : shadow.blocks()) rounded += (block.size + g - 1) / g * g;
                ASSERT_EQ(pool->used_bytes(), rounded);
                highest = std::max(highest, pool->used_bytes());
                if (++step % 101 != 0 && shadow.live() != 0) return;
                std::size_t live = 0;
                for (std::size_t k = 0; k <= 128; ++k) live += pool->live_count(k);
                ASSERT_EQ(live, shadow.live());
            });
        EXPECT_EQ(pool->peak_used_bytes(), highest);
        // Everything released: each class keeps at most its current page.
        std::size_t held = 0;
        for (std::size_t k = 1; k <= 128; ++k) held += pool->free_block_count(k) != 0;
        EXPECT_EQ(pool->free_page_count() + held, pool->committed_bytes() / heap_page);
    }
}

TEST_F(SmallHeapTest, FullPoolStopsAcceptingUntilARelease) {
    struct Case {
        const char* name;
        std::size_t reserve;
        std::size_t commit_budget;
        bool refuse_reserve;
        std::size_t served;  // 64-byte blocks, heap_page / 64 to a page
    };
    const std::size_t per_page = heap_page / 64;
    const Case cases[] = {
        {"range used up", 2 * heap_page, SIZE_MAX, false, 2 * per_page},
        // The headers' first commit, then the pages' first two, of 64 KiB
        // each; the next is refused.
        {"commit refused", 32 * heap_page, 3, false, (128 * 1024 / heap_page) * per_page},
        {"pages' first commit refused", 32 * heap_page, 1, false, 0},
        {"headers' first commit refused", 32 * heap_page, 0, false, 0},
        {"reservation refused", 4 * heap_page, SIZE_MAX, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LimitedPageAllocator limited(c.commit_budget, c.refuse_reserve);
        SmallHeapAllocator pool(512, 16, limited, c.reserve);
        std::vector<char*> blocks;
        while (pool.accepts(64)) {
            char* block = alloc(pool, 64);
            if (block == nullptr) break;
            ASSERT_TRUE(pool.owns(block));
            blocks.push_back(block);
        }
        EXPECT_EQ(blocks.size(), c.served);
        EXPECT_FALSE(pool.accepts(64));
        EXPECT_EQ(pool.allocate(64), nullptr);
        if (blocks.empty()) continue;
        pool.free(blocks.front());
        EXPECT_TRUE(pool.accepts(64));
        EXPECT_EQ(alloc(pool, 64), blocks.front());
    }
}

TEST_F(SmallHeapTest, AcceptsBySizeAndAlignment) {
    struct Case {
        std::size_t size;
        bool pool16;
        bool pool4;
    };
    const Case cases[] = {
        {1, false, true},  {4, false, true},   {5, false, true},   {7, false, true},
        {8, true, false},  {12, true, false},  {13, true, false},  {20, true, false},
        {32, true, false}, {509, true, false}, {512, true, false}, {513, true, false},
        {1024, true, false}, {1025, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pool16.accepts(c.size), c.pool16) << c.size;
        EXPECT_EQ(pool4.accepts(c.size), c.pool4) << c.size;
    }
}

TEST_F(SmallHeapTest, ReportTexts) {
    alloc(pool16, 16);
    char* middle = alloc(pool16, 32);
    alloc(pool16, 32);
    pool16.free(middle);
    alloc(pool4, 8);

    const std::string header = "Heap allocator (16)\n------------------\n\n";
    const std::string summary =
        "Objects:          2\n"
        "Used memory:       48     B\n"
        "Max used memory:   80     B\n"
        "Allocated memory: 131    KB\n"
        "Unused allocated:  32     B\n"
        "Overhead:         130    KB\n"
        "Address space:      1.05 MB\n\n";
    struct Case {
        SmallHeapAllocator* pool;
        int level;
        std::string text;
        std::size_t used;
    };
    const Case cases[] = {
        {&pool16, 0, "Heap allocator (16):  48     B in 2 objects,   1.05 MB address space.\n", 48},
        {&pool4, 0, "Heap allocator ( 4):   8     B in 1 objects,   1.05 MB address space.\n", 8},
        {&pool16, 1, header + summary, 48},
        {&pool16, 2,
         header +
             "1 objects of size 16, 4095 free slots.\n"
             "1 objects of size 32, 2047 free slots.\n\n" +
             summary,
         48},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(c.pool->report(out, c.level), c.used);
        EXPECT_EQ(out.str(), c.text) << "level " << c.level;
    }
}

}  // namespace
}  // namespace kvr
