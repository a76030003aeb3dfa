#include "utility/memory/small_heap_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "utility/memory/allocator_test_support.h"

namespace kvr {
namespace {

constexpr std::size_t heap_page = SmallHeapAllocator::page_size;

char* heap_page_start(const void* block) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(block) & ~(heap_page - 1));
}

struct SmallHeapTest : ::testing::Test {
    testing::LimitedPageAllocator pages;
    SmallHeapAllocator pool16{512, 16, pages, 64 * 1024};
    SmallHeapAllocator pool4{512, 4, pages, 64 * 1024};

    static char* alloc(SmallHeapAllocator& pool, std::size_t size) {
        return static_cast<char*>(pool.allocate(size));
    }
};

TEST_F(SmallHeapTest, ReleasedBlocksAreReusedLastInFirstOut) {
    for (SmallHeapAllocator* pool : {&pool16, &pool4}) {
        // Blocks in use between them keep the released ones from merging.
        char* a = alloc(*pool, 48);
        alloc(*pool, 16);
        char* b = alloc(*pool, 48);
        alloc(*pool, 16);
        pool->free(a);
        pool->free(b);
        EXPECT_EQ(alloc(*pool, 48), b);
        EXPECT_EQ(alloc(*pool, 48), a);
        EXPECT_EQ(pool->committed_bytes(), heap_page) << "granularity " << pool->granularity();
    }
}

TEST_F(SmallHeapTest, AdjacentReleasedBlocksMerge) {
    char* a = alloc(pool16, 32);
    char* b = alloc(pool16, 32);
    char* guard = alloc(pool16, 32);
    ASSERT_EQ(b, a + 32);
    pool16.free(a);
    pool16.free(b);
    EXPECT_EQ(pool16.free_block_count(2), 0u);
    EXPECT_EQ(pool16.free_block_count(4), 1u);
    EXPECT_EQ(alloc(pool16, 64), a);
    (void)guard;
}

TEST_F(SmallHeapTest, ReleasingAPageLeavesOneLargeBlock) {
    std::vector<char*> blocks;
    for (std::size_t size : {16, 48, 512, 32, 16, 208, 16, 96}) blocks.push_back(alloc(pool16, size));
    // Release so that free blocks meet from both sides, in-use pairs of bits between them.
    for (std::size_t i : {1, 3, 0, 6, 4, 2, 7, 5}) pool16.free(blocks[i]);
    EXPECT_EQ(pool16.large_block_count(), 1u);
    EXPECT_EQ(pool16.used_bytes(), 0u);
    for (std::size_t k = 0; k <= 32; ++k) EXPECT_EQ(pool16.free_block_count(k), 0u) << "class " << k;
    EXPECT_EQ(alloc(pool16, 512), blocks[0]);
}

TEST_F(SmallHeapTest, FreeBlockAfterAnInUsePairStillMerges) {
    // in use (2 cells) | free | released: the bits before the released block
    // read "1 1 1 0", where the last set bit starts the free block.
    char* a = alloc(pool16, 16);
    char* b = alloc(pool16, 16);
    char* c = alloc(pool16, 16);
    char* guard = alloc(pool16, 16);
    pool16.free(b);
    pool16.free(c);
    EXPECT_EQ(pool16.free_block_count(1), 0u);
    EXPECT_EQ(pool16.free_block_count(2), 1u);
    EXPECT_EQ(alloc(pool16, 32), b);
    (void)a;
    (void)guard;
}

TEST_F(SmallHeapTest, BlockOneCellLargerIsNotSplitInTheFourBytePool) {
    char* twelve = alloc(pool4, 12);
    char* guard = alloc(pool4, 8);
    pool4.free(twelve);
    char* eight = alloc(pool4, 8);
    EXPECT_NE(eight, twelve);  // 12 - 8 would leave a single cell
    EXPECT_EQ(alloc(pool4, 12), twelve);
    (void)guard;
}

TEST_F(SmallHeapTest, CarvingLeftoverStaysWithTheBlockAndItsCountStaysInRange) {
    // A fresh page is one block of 3968 bytes; leave 516 bytes of it and take 512.
    for (int i = 0; i < 6; ++i) alloc(pool4, 512);
    alloc(pool4, 380);
    const std::size_t used = pool4.used_bytes();
    char* last = alloc(pool4, 512);
    EXPECT_EQ(pool4.used_bytes() - used, 516u);
    EXPECT_EQ(pool4.live_count(128), 7u);
    pool4.free(last);
    EXPECT_EQ(pool4.used_bytes(), used);
    EXPECT_EQ(pool4.live_count(128), 6u);
    EXPECT_EQ(pool4.large_block_count(), 1u);
}

TEST_F(SmallHeapTest, ReleasedBlocksMergeBeforeThePoolGivesUp) {
    // A one-page range of 64-byte blocks, all released: a 512-byte request needs them merged.
    SmallHeapAllocator pool(512, 16, pages, heap_page);
    std::vector<char*> blocks;
    for (int i = 0; i < 63; ++i) blocks.push_back(alloc(pool, 64));
    for (char* block : blocks) pool.free(block);
    EXPECT_EQ(alloc(pool, 512), blocks.front());
    EXPECT_EQ(pool.used_bytes(), 512u);
}

TEST_F(SmallHeapTest, BlockEndingThePageEndsThereWhateverFollows) {
    // A page's last block, released with the next page not yet taken, then
    // taken with blocks at its start (and the page's own first bytes, where
    // no block lies, written over): neither may lengthen the last block.
    for (SmallHeapAllocator* pool : {&pool16, &pool4}) {
        SCOPED_TRACE(pool->granularity());
        const std::size_t bitmap = pool->granularity() == 16 ? 64 : 128;
        char* first = alloc(*pool, 512);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(first) % heap_page, bitmap);
        std::fill(first - bitmap, first, static_cast<char>(0xff));
        for (int i = 0; i < 6; ++i) alloc(*pool, 512);
        const std::size_t rest = heap_page - bitmap - 7 * 512;
        char* last = alloc(*pool, rest);
        ASSERT_EQ(last + rest, first - bitmap + heap_page);
        for (bool next_page_taken : {false, true}) {
            SCOPED_TRACE(next_page_taken);
            const std::size_t used = pool->used_bytes();
            pool->free(last);
            EXPECT_EQ(pool->used_bytes(), used - rest);
            EXPECT_EQ(alloc(*pool, rest), last);
            if (!next_page_taken) {
                for (std::size_t size : {8, 8, 24}) EXPECT_EQ(heap_page_start(alloc(*pool, size)), last + rest);
            }
        }
    }
}

TEST_F(SmallHeapTest, EveryPageOfALargeRangeServesAndMergesAgain) {
    // 1024 pages: their bookkeeping is committed in more than one step.
    for (std::size_t granularity : {16, 4}) {
        SCOPED_TRACE(granularity);
        SmallHeapAllocator pool(512, granularity, pages, 1024 * heap_page);
        std::vector<char*> blocks;
        while (char* block = alloc(pool, 512)) {
            *block = static_cast<char>(blocks.size());
            blocks.push_back(block);
        }
        EXPECT_EQ(blocks.size(), 1024u * 7);
        EXPECT_EQ(pool.committed_bytes(), pool.reserved_bytes());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_EQ(*blocks[i], static_cast<char>(i));
            pool.free(blocks[i]);
        }
        EXPECT_EQ(pool.used_bytes(), 0u);
        EXPECT_EQ(pool.large_block_count(), 1024u);
    }
}

TEST_F(SmallHeapTest, RandomWorkloadKeepsContentsAndCounts) {
    SmallHeapAllocator big16(512, 16, pages, 1 << 20);
    SmallHeapAllocator big4(512, 4, pages, 1 << 20);
    for (SmallHeapAllocator* pool : {&big16, &big4}) {
        SCOPED_TRACE(pool->granularity());
        const std::size_t g = pool->granularity();
        std::size_t highest = 0;
        testing::run_workload(
            static_cast<std::uint32_t>(g), 20000, 512, 60,
            [&](std::size_t size) { return pool->allocate(size); }, [&](void* p) { pool->free(p); },
            [&](std::size_t) { return g; },
            [&](const testing::ShadowHeap& shadow) {
                std::size_t rounded = 0;
                for (const auto& block : shadow.blocks()) rounded += (block.size + g - 1) / g * g;
                // In the 4-byte pool a block may absorb a leftover single cell.
                ASSERT_GE(pool->used_bytes(), rounded);
                ASSERT_LE(pool->used_bytes(), rounded + (g == 4 ? 4 * shadow.live() : 0));
                std::size_t live = 0;
                for (std::size_t k = 0; k <= 512 / g; ++k) live += pool->live_count(k);
                ASSERT_EQ(live, shadow.live());
                highest = std::max(highest, pool->used_bytes());
            });
        // Everything released: each committed page is one free block again.
        EXPECT_EQ(pool->large_block_count(), pool->committed_bytes() / heap_page);
        for (std::size_t k = 0; k <= 512 / g; ++k) EXPECT_EQ(pool->free_block_count(k), 0u) << "class " << k;
        EXPECT_EQ(pool->peak_used_bytes(), highest);
    }
}

TEST_F(SmallHeapTest, RequestsTakeTheirClassElseSplitTheFirstLargerOneThatCan) {
    // Under a random workload, each request must take a block of its own
    // class when there is one, else split the first non-empty class that
    // leaves at least two cells, else carve a large block.
    SmallHeapAllocator big16(512, 16, pages, 1 << 20);
    SmallHeapAllocator big4(512, 4, pages, 1 << 20);
    for (SmallHeapAllocator* pool : {&big16, &big4}) {
        SCOPED_TRACE(pool->granularity());
        const std::size_t g = pool->granularity();
        const std::size_t classes = 512 / g;
        const std::size_t step = g == 4 ? 2 : 1;  // classes up to a remainder of two cells
        std::size_t own = 0;
        std::size_t split = 0;
        testing::run_workload(
            3 * static_cast<std::uint32_t>(g), 20000, 512, 40,
            [&](std::size_t size) -> void* {
                const std::size_t c = std::max<std::size_t>((size + g - 1) / g, 8 / g);
                std::vector<std::size_t> before(classes + 1);
                for (std::size_t k = 0; k <= classes; ++k) before[k] = pool->free_block_count(k);
                std::size_t expected = 0;  // 0: a large block
                if (before[c] != 0) {
                    expected = c;
                    ++own;
                } else {
                    for (std::size_t k = c + step; k <= classes && expected == 0; ++k)
                        if (before[k] != 0) expected = k;
                    split += expected != 0;
                }
                void* block = pool->allocate(size);
                // Carving may leave its remainder in any class; nothing to compare.
                for (std::size_t k = 0; k <= classes && expected != 0; ++k) {
                    // The split leaves its remainder in class expected - c.
                    const std::size_t added = expected > c && k == expected - c;
                    EXPECT_EQ(pool->free_block_count(k) + (k == expected), before[k] + added)
                        << "class " << k << " after a request of " << size;
                }
                return block;
            },
            [&](void* p) { pool->free(p); }, [&](std::size_t) { return g; },
            [](const testing::ShadowHeap&) {});
        EXPECT_GT(own, 100u);
        EXPECT_GT(split, 100u);
    }
}

TEST_F(SmallHeapTest, FullPoolStopsAcceptingUntilARelease) {
    struct Case {
        const char* name;
        std::size_t reserve;
        std::size_t commit_budget;
        bool refuse_reserve;
        std::size_t served;  // 64-byte blocks: 63 to a page
    };
    const Case cases[] = {
        {"range used up", 2 * heap_page, SIZE_MAX, false, 126},
        // The page bitmaps' first commit, then the pages' first, which takes
        // 64 KiB (16 pages) at once; the next is refused.
        {"commit refused", 32 * heap_page, 2, false, 16 * 63},
        {"bitmaps' commit refused", 32 * heap_page, 0, false, 0},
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
        {32, true, false}, {509, true, false}, {512, true, false}, {513, false, false},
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
        "Allocated memory:   4.10 KB\n"
        "Unused allocated:  32     B\n"
        "Overhead:           4.02 KB\n"
        "Address space:     65.5  KB\n\n";
    struct Case {
        SmallHeapAllocator* pool;
        int level;
        std::string text;
        std::size_t used;
    };
    const Case cases[] = {
        {&pool16, 0, "Heap allocator (16):  48     B in 2 objects,  65.5  KB address space.\n", 48},
        {&pool4, 0, "Heap allocator ( 4):   8     B in 1 objects,  65.5  KB address space.\n", 8},
        {&pool16, 1, header + summary, 48},
        {&pool16, 2,
         header +
             "1 objects of size 16, 0 free slots.\n"
             "1 objects of size 32, 1 free slots.\n\n" +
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
