#include "utility/memory/thread_block_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "utility/memory/allocator.h"
#include "utility/memory/allocator_test_support.h"
#include "utility/memory/slot_allocator.h"
#include "utility/memory/small_heap_allocator.h"

namespace kvr {
namespace {

// The process list's pools and lock, over ranges of their own.
struct CachedPools {
    testing::LimitedPageAllocator pages;
    SmallHeapAllocator coarse{1024, 16, pages, 256 * SmallHeapAllocator::page_size};
    SmallHeapAllocator fine{512, 4, pages, 16 * SmallHeapAllocator::page_size};
    SlotAllocator slots{4, pages, 1 << 20};
    AllocationLock lock;

    ThreadBlockCache::Source source() { return {&coarse, &fine, &slots, &lock}; }

    // The bin of a request: 5-7 bytes from the 4-byte pool, as the list routes them.
    static std::size_t request_bin(std::size_t size) {
        return size < 8 ? ThreadBlockCache::fine_bin(8) : ThreadBlockCache::coarse_bin((size + 15) & ~std::size_t{15});
    }
    std::size_t block_bin(void* block) {
        return coarse.owns(block) ? ThreadBlockCache::coarse_bin(coarse.block_bytes(block))
                                  : ThreadBlockCache::fine_bin(fine.block_bytes(block));
    }
    // As the process's list uses a cache.
    void* allocate(ThreadBlockCache& cache, std::size_t size) {
        if (size <= 4) return cache.take_slot();
        const std::size_t bin = request_bin(size);
        void* block = cache.take(bin);
        return block != nullptr ? block : cache.refill(bin);
    }
    void release(ThreadBlockCache& cache, void* block) {
        if (slots.owns(block)) {
            ASSERT_TRUE(cache.keep_slot(block));
            return;
        }
        const std::size_t bin = block_bin(block);
        if (!cache.keep(block, bin)) {
            ASSERT_TRUE(cache.keep_after_overflow(block, bin));
        }
    }

    // Nothing handed out, by the bytes and by every class's blocks.
    void expect_all_back() {
        EXPECT_EQ(slots.used_bytes(), 0u);
        EXPECT_EQ(coarse.used_bytes(), 0u);
        EXPECT_EQ(fine.used_bytes(), 0u);
        for (std::size_t k = 1; k <= 64; ++k) EXPECT_EQ(coarse.live_count(k), 0u) << "16-byte class " << k;
        for (std::size_t k = 1; k <= 128; ++k) EXPECT_EQ(fine.live_count(k), 0u) << "4-byte class " << k;
    }
};

// Two threads at once, each handing every block it fills to the other, which
// checks and releases it into its own cache; both caches end with their threads.
TEST(ThreadBlockCache, TwoThreadsReleaseEachOthersBlocksAndGiveAllBackAtTheEnd) {
    CachedPools pools;
    testing::BlockExchange exchange;
    auto run = [&](std::size_t self) {
        ThreadBlockCache cache;
        cache.bind(pools.source());
        exchange.run(
            self, static_cast<std::uint32_t>(11 + self), 1, 1024,
            [&](std::size_t size) {
                void* block = pools.allocate(cache, size);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % block_alignment_for(size), 0u);
                return block;
            },
            [&](void* block) { pools.release(cache, block); });
        cache.end();
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    ThreadBlockCache last;
    last.bind(pools.source());
    EXPECT_EQ(exchange.release_rest([&](void* block) { pools.release(last, block); }),
              2u * testing::BlockExchange::steps);
    last.end();
    pools.expect_all_back();
}

// A thread takes blocks, keeps some released ones and hands the rest over,
// then ends: what it kept goes back, what it handed over stays handed out
// until released elsewhere, and the ended cache keeps and takes nothing.
TEST(ThreadBlockCache, AThreadThatEndsGivesBackWhatItKeptWhileItsBlocksLiveElsewhere) {
    CachedPools pools;
    std::vector<void*> handed_over;
    ThreadBlockCache ended;
    std::thread([&] {
        ThreadBlockCache cache;
        cache.bind(pools.source());
        for (std::size_t i = 0; i < 600; ++i) {
            void* block = pools.allocate(cache, 8 + i % 300);
            if (i % 3 == 0) {
                pools.release(cache, block);
            } else {
                handed_over.push_back(block);
            }
        }
        cache.end();
        ended = cache;
    }).join();
    std::size_t handed_bytes = 0;
    for (void* block : handed_over) handed_bytes += pools.coarse.block_bytes(block);
    EXPECT_EQ(pools.coarse.used_bytes(), handed_bytes);

    EXPECT_EQ(ended.state(), ThreadBlockCache::State::ended);
    const std::size_t bin = pools.block_bin(handed_over.back());
    EXPECT_EQ(ended.refill(bin), nullptr);
    EXPECT_FALSE(ended.keep_after_overflow(handed_over.back(), bin));
    EXPECT_EQ(pools.coarse.used_bytes(), handed_bytes);

    ThreadBlockCache mine;
    mine.bind(pools.source());
    for (void* block : handed_over) pools.release(mine, block);
    mine.end();
    pools.expect_all_back();
}

// A refill takes half a bin's limit; a full bin gives half back before it
// keeps one more; the pool counts what the cache holds as handed out.
TEST(ThreadBlockCache, BinsHoldAtMostTheirLimitAndMoveHalfOfItAtATime) {
    struct Case {
        std::size_t request;
        std::uint32_t limit;
    };
    const Case cases[] = {{16, 64}, {512, 32}, {1024, 16}, {6, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        CachedPools pools;
        const std::size_t bin = CachedPools::request_bin(c.request);
        const std::size_t bytes = ThreadBlockCache::bin_bytes(bin);
        SmallHeapAllocator& pool = bin <= ThreadBlockCache::coarse_bins ? pools.coarse : pools.fine;
        ASSERT_EQ(ThreadBlockCache::limit_for(bin), c.limit);
        ThreadBlockCache cache;
        cache.bind(pools.source());

        std::vector<void*> out{pools.allocate(cache, c.request)};
        EXPECT_EQ(cache.kept_count(bin), c.limit / 2 - 1);
        EXPECT_EQ(pool.used_bytes(), c.limit / 2 * bytes);
        for (std::uint32_t i = 1; i < 2 * c.limit; ++i) out.push_back(pools.allocate(cache, c.request));
        for (void* block : out) pools.release(cache, block);
        EXPECT_GE(cache.kept_count(bin), c.limit / 2);
        EXPECT_LE(cache.kept_count(bin), c.limit);
        EXPECT_EQ(pool.used_bytes(), cache.kept_count(bin) * bytes);
        cache.end();
        pools.expect_all_back();
    }
    // Slots, linked by offsets, the same way.
    CachedPools pools;
    ThreadBlockCache cache;
    cache.bind(pools.source());
    std::vector<void*> slots;
    for (int i = 0; i < 128; ++i) slots.push_back(cache.take_slot());
    EXPECT_EQ(cache.kept_slot_count(), 0u);
    EXPECT_EQ(pools.slots.used_bytes(), 128 * 4u);
    for (void* slot : slots) ASSERT_TRUE(cache.keep_slot(slot));
    EXPECT_EQ(cache.kept_slot_count(), 64u);
    EXPECT_EQ(pools.slots.used_bytes(), 64 * 4u);
    EXPECT_NE(cache.take_slot(), nullptr);
    EXPECT_EQ(cache.kept_slot_count(), 63u);
    // Blocks of 4 bytes of the 4-byte pool hold no link: never kept.
    void* tiny = pools.fine.allocate(4);
    EXPECT_EQ(ThreadBlockCache::limit_for(ThreadBlockCache::fine_bin(4)), 0u);
    EXPECT_EQ(cache.refill(ThreadBlockCache::fine_bin(4)), nullptr);
    EXPECT_FALSE(cache.keep_after_overflow(tiny, ThreadBlockCache::fine_bin(4)));
    pools.fine.free(tiny);
    cache.end();
    EXPECT_EQ(pools.slots.used_bytes(), 4u);  // the slot still out
}

// Each cache takes a bin's blocks from a page it holds alone; a page given up
// while some of its blocks are out goes to the next cache that needs one.
TEST(ThreadBlockCache, CachesTakeBlocksFromPagesOfTheirOwnAndGiveThemUpAtTheEnd) {
    CachedPools pools;
    ThreadBlockCache first;
    ThreadBlockCache second;
    first.bind(pools.source());
    second.bind(pools.source());
    void* a = pools.allocate(first, 48);
    void* b = pools.allocate(second, 48);
    EXPECT_NE(pools.coarse.page_index(a), pools.coarse.page_index(b));
    first.end();  // a stays out
    EXPECT_EQ(pools.coarse.used_bytes(), 48u + 32 * 48u);  // b and what second keeps

    ThreadBlockCache third;
    third.bind(pools.source());
    void* c = pools.allocate(third, 40);
    EXPECT_EQ(pools.coarse.page_index(c), pools.coarse.page_index(a));
    for (void* block : {a, b, c}) pools.release(third, block);
    second.end();
    third.end();
    pools.expect_all_back();
    EXPECT_EQ(pools.coarse.free_page_count(), 2u);
}

#if !TORVAN_SYSTEM_HEAP
// Through operator new: a thread's cache is bound on its first use and its
// kept blocks go back to the process's pool when the thread ends.
TEST(ThreadBlockCache, TheProcessListEndsEachThreadsCacheWithTheThread) {
    std::thread([] {}).join();  // threaded from here, as the engine is
    auto& pool = static_cast<SmallHeapAllocator&>(*allocators::list().allocators()[1]);
    std::size_t before = 0;
    std::size_t while_kept = 0;
    std::thread([&] {
        before = pool.used_bytes();  // the starting thread waits in join
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < 2000; ++i) blocks.push_back(::operator new(8 + i * 7 % 600));
        for (void* block : blocks) ::operator delete(block);
        while_kept = pool.used_bytes();
    }).join();
    EXPECT_GT(while_kept, before);
    // Less the thread's own start-up record, which it released.
    EXPECT_LE(pool.used_bytes(), before);
}
#endif

}  // namespace
}  // namespace kvr
