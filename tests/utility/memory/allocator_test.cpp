#include "utility/memory/allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "utility/memory/allocator_test_support.h"
#include "utility/memory/slot_allocator.h"
#include "utility/memory/small_heap_allocator.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

// The positions of the process's list.
enum Position : std::size_t { slot_pool, pool16, pool4, malloc_heap };

struct Route {
    std::size_t size;
    std::size_t alignment;  // 0: plain operator new
    Position position;
};

// Blocks are aligned for their size up to 16 bytes, so 8 bytes and more go to
// the 16-byte pool, which gives that alignment, and the 4-byte pool keeps 5-7.
const Route routes[] = {
    {0, 0, slot_pool}, {1, 0, slot_pool},      {3, 0, slot_pool},      {4, 0, slot_pool},
    {5, 0, pool4},     {7, 0, pool4},          {8, 0, pool16},         {12, 0, pool16},
    {13, 0, pool16},   {16, 0, pool16},        {24, 0, pool16},        {100, 0, pool16},
    {509, 0, pool16},  {512, 0, pool16},       {513, 0, pool16},       {1024, 0, pool16},
    {1025, 0, malloc_heap}, {4096, 0, malloc_heap},
    {2, 2, slot_pool}, {1, 8, pool16},         {4, 16, pool16},        {6, 4, pool16},
    {500, 16, pool16}, {100, 32, malloc_heap}, {600, 64, malloc_heap}, {1, 4096, malloc_heap},
};

std::size_t expected_alignment(const Route& route) {
    return std::max(block_alignment_for(std::max<std::size_t>(route.size, 1)),
                    std::max<std::size_t>(route.alignment, 1));
}

std::size_t position_of(const AllocatorList& list, const void* p) {
    const auto all = list.allocators();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), list.owner(p)) - all.begin());
}

// A list built like the process's, over small ranges of its own, asked in
// turn or (shortcut) routed by the table the process's list uses.
struct OwnList {
    testing::LimitedPageAllocator pages;
    MallocAllocator heap;
    SlotAllocator slots{4, pages, 4 << 20};
    SmallHeapAllocator small16;
    SmallHeapAllocator small4{512, 4, pages, 4 << 20};
    AllocatorList list;

    explicit OwnList(bool shortcut = false, std::size_t small16_bytes = 4 << 20)
        : small16(1024, 16, pages, small16_bytes) {
        list.add_last(&heap);
        list.set_over_aligned_allocator(&heap);
        list.add_first(&small4);
        list.add_first(&small16);
        list.add_first(&slots);
        if (shortcut) {
            EXPECT_TRUE(list.use_pool_shortcut(&slots, &small16, &small4, &heap));
        }
    }
};

TEST(AllocatorList, RoutesBySizeAndAlignment) {
    for (const bool shortcut : {false, true}) {
        SCOPED_TRACE(shortcut ? "shortcut" : "walk");
        OwnList own(shortcut);
        for (const Route& route : routes) {
            void* p = own.list.allocate(route.size, route.alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(position_of(own.list, p), route.position) << route.size << " aligned " << route.alignment;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % expected_alignment(route), 0u) << route.size;
            own.list.release(p);
        }
        // Every size up to the largest pooled one goes where asking in turn sends it.
        for (std::size_t size = 0; size <= 600; ++size) {
            void* p = own.list.allocate(size);
            const auto all = own.list.allocators();
            const auto first = std::find_if(all.begin(), all.end(),
                                            [&](Allocator* a) { return a->accepts(std::max<std::size_t>(size, 1)); });
            EXPECT_EQ(own.list.owner(p), *first) << size;
            own.list.release(p);
        }
        EXPECT_EQ(own.small16.used_bytes() + own.small4.used_bytes() + own.slots.used_bytes(), 0u);
        EXPECT_EQ(own.heap.used_bytes(), 0u);
    }
}

TEST(AllocatorList, ShortcutPassesFullPoolsOverAndEndsWhenTheListChanges) {
    OwnList own(true, 2 * SmallHeapAllocator::page_size);
    std::vector<void*> pooled;
    for (std::size_t i = 0; i < 2 * own.small16.blocks_per_page(4); ++i) pooled.push_back(own.list.allocate(64));
    for (void* p : pooled) EXPECT_EQ(own.list.owner(p), &own.small16);
    void* spilled = own.list.allocate(64);
    EXPECT_EQ(own.list.owner(spilled), &own.heap);
    own.list.release(pooled[5]);
    EXPECT_EQ(own.list.allocate(64), pooled[5]);
    own.list.release(spilled);
    EXPECT_EQ(own.heap.used_bytes(), 0u);

    for (void* p : pooled) own.list.release(p);
    EXPECT_EQ(own.small16.used_bytes(), 0u);

    // Not the list it was given: no shortcut.
    EXPECT_FALSE(own.list.use_pool_shortcut(&own.slots, &own.small4, &own.small16, &own.heap));
    // A fifth allocator in front must see requests first, also pooled sizes
    // (and, owning every pointer, the releases).
    MallocAllocator front;
    own.list.add_first(&front);
    void* first = own.list.allocate(64);
    EXPECT_EQ(own.list.owner(first), &front);
    own.list.release(first);
    EXPECT_EQ(front.used_bytes(), 0u);
}

TEST(AllocatorList, FullPoolPassesRequestsOnAndTakesThemBackAfterARelease) {
    testing::LimitedPageAllocator pages;
    MallocAllocator heap;
    SmallHeapAllocator small16(1024, 16, pages, 2 * SmallHeapAllocator::page_size);
    AllocatorList list;
    list.add_last(&heap);
    list.add_first(&small16);

    std::vector<void*> pooled;
    for (std::size_t i = 0; i < 2 * small16.blocks_per_page(4); ++i) pooled.push_back(list.allocate(64));
    for (void* p : pooled) EXPECT_EQ(list.owner(p), &small16);
    void* spilled = list.allocate(64);
    EXPECT_EQ(list.owner(spilled), &heap);

    list.release(pooled[5]);
    EXPECT_EQ(list.allocate(64), pooled[5]);
    list.release(spilled);
    EXPECT_EQ(heap.used_bytes(), 0u);
}

TEST(AllocatorList, FullSlotPoolPassesTinyRequestsToTheFourBytePool) {
    testing::LimitedPageAllocator pages;
    SlotAllocator slots(4, pages, SlotAllocator::page_size);
    SmallHeapAllocator small4(512, 4, pages, 1 << 20);
    MallocAllocator heap;
    AllocatorList list;
    for (Allocator* allocator : std::initializer_list<Allocator*>{&slots, &small4, &heap})
        list.add_last(allocator);

    std::vector<char*> blocks;
    for (int i = 0; i < 1100; ++i) {
        blocks.push_back(static_cast<char*>(list.allocate(1 + i % 4)));
        *blocks.back() = static_cast<char>(i);
    }
    EXPECT_EQ(list.owner(blocks[1019]), &slots);
    EXPECT_EQ(list.owner(blocks[1020]), &small4);
    for (int i = 0; i < 1100; ++i) EXPECT_EQ(*blocks[i], static_cast<char>(i));
    for (char* block : blocks) list.release(block);
    EXPECT_EQ(small4.used_bytes(), 0u);
    EXPECT_EQ(small4.live_count(1) + small4.live_count(2), 0u);
}

TEST(AllocatorList, FourThreadsShareOneList) {
    OwnList own(true);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&own, t] {
            testing::run_workload(
                100 + t, 20000, 600, 100, [&](std::size_t size) { return own.list.allocate(size); },
                [&](void* p) { own.list.release(p); },
                [](std::size_t size) { return block_alignment_for(size); },
                [](const testing::ShadowHeap&) {});
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(own.slots.used_bytes() + own.small16.used_bytes() + own.small4.used_bytes(), 0u);
    EXPECT_EQ(own.heap.used_bytes(), 0u);
    EXPECT_GT(own.small16.peak_used_bytes(), 0u);
}

// Two threads at once, each handing every block it fills to the other, which
// checks and releases it: releases of blocks another thread took, of every
// pool and the malloc allocator, while both allocate.
TEST(AllocatorList, TwoThreadsReleaseEachOthersBlocks) {
    OwnList own(true);
    testing::BlockExchange exchange;
    auto run = [&](std::size_t self) {
        exchange.run(
            self, static_cast<std::uint32_t>(7 + self), 0, 1100, [&](std::size_t size) { return own.list.allocate(size); },
            [&](void* block) { own.list.release(block); });
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    EXPECT_EQ(exchange.release_rest([&](void* block) { own.list.release(block); }),
              2u * testing::BlockExchange::steps);
    EXPECT_EQ(own.slots.used_bytes() + own.small16.used_bytes() + own.small4.used_bytes(), 0u);
    EXPECT_EQ(own.heap.used_bytes(), 0u);
}

TEST(MallocAllocator, CountsEachBlockWithItsOverheadAndAligns) {
    MallocAllocator heap;
    void* a = heap.allocate(100);
    void* b = heap.allocate_aligned(10, 256);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 256, 0u);
    EXPECT_EQ(heap.used_bytes(), 136u + 10u + 256u + 20u);
    heap.free(b);
    EXPECT_EQ(heap.used_bytes(), 136u);

    std::ostringstream summary;
    std::ostringstream full;
    EXPECT_EQ(heap.report(summary, 0), 136u);
    heap.report(full, 1);
    EXPECT_EQ(summary.str(), "Malloc allocator:    136     B\n");
    EXPECT_EQ(full.str(),
              "Malloc allocator\n---------------\n"
              "Used memory:      136     B\n"
              "Max used memory:  422     B\n\n");
    heap.free(a);
    EXPECT_EQ(heap.used_bytes(), 0u);
    EXPECT_EQ(heap.allocate(SIZE_MAX / 2), nullptr);
}

TEST(MallocAllocator, KeepsReleasedBlocksOfEachClassAndCountsThemReleased) {
    constexpr std::size_t kept = MallocAllocator::cached_blocks_per_class;
    MallocAllocator heap;
    std::vector<char*> blocks;
    for (std::size_t i = 0; i <= kept; ++i) blocks.push_back(static_cast<char*>(heap.allocate(593)));
    for (char* block : blocks) heap.free(block);
    EXPECT_EQ(heap.used_bytes(), 0u);
    EXPECT_EQ(heap.peak_used_bytes(), (kept + 1) * (593 + 36));
    EXPECT_EQ(heap.cached_count(600), kept);  // the one beyond went back to the C heap
    EXPECT_EQ(heap.cached_count(592), 0u);

    // The last kept goes first, with room for the whole class and the
    // counts of the new request.
    auto* reused = static_cast<char*>(heap.allocate(608));
    EXPECT_EQ(reused, blocks[kept - 1]);
    std::fill(reused, reused + 608, 'x');
    EXPECT_EQ(heap.used_bytes(), 608u + 36u);
    EXPECT_EQ(heap.cached_count(600), kept - 1);

    // Over-aligned and large blocks go straight back.
    void* aligned = heap.allocate_aligned(600, 64);
    void* large = heap.allocate(MallocAllocator::cached_max_size + 1);
    heap.free(aligned);
    heap.free(large);
    EXPECT_EQ(heap.cached_count(600), kept - 1);
    EXPECT_EQ(heap.cached_count(MallocAllocator::cached_max_size + 1), 0u);
    heap.free(reused);
    EXPECT_EQ(heap.used_bytes(), 0u);
    EXPECT_EQ(heap.peak_used_bytes(), (kept + 1) * (593 + 36));
}

TEST(MallocAllocator, MapsLargeBlocksOnStepBoundariesCommittingTheirPagesAndReleasesThem) {
    constexpr std::size_t step = MallocAllocator::large_block_step;
    constexpr std::size_t page = 4096;
    struct Case {
        const char* name;
        std::size_t size;
        bool refuse_reserve;
        std::size_t counted;  // 0: from the C heap
    };
    const Case cases[] = {
        {"below the threshold", MallocAllocator::large_block_size - 1, false, 0},
        {"within a step", MallocAllocator::large_block_size, false, MallocAllocator::large_block_size + page},
        {"a part page", MallocAllocator::large_block_size + 1, false,
         MallocAllocator::large_block_size + 2 * page},
        {"header spills into a second step", step, false, step + page},
        {"a step and a part", step + step / 2 + 100, false, step + step / 2 + 2 * page},
        {"mapping refused", 3 * step, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LimitedPageAllocator pages(SIZE_MAX, c.refuse_reserve);
        MallocAllocator heap(&pages);
        auto* block = static_cast<char*>(heap.allocate(c.size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        block[0] = 1;
        block[c.size - 1] = 2;
        if (c.counted != 0) {
            EXPECT_EQ(heap.used_bytes(), c.counted);
            EXPECT_EQ(pages.commits(), 1u);
            // The mapping starts a step boundary one page before the block.
            EXPECT_EQ((reinterpret_cast<std::uintptr_t>(block) - 4096) % step, 0u);
        } else {
            EXPECT_EQ(heap.used_bytes(), c.size + 36);
            EXPECT_EQ(pages.commits(), 0u);
        }
        heap.free(block);
        EXPECT_EQ(heap.used_bytes(), 0u);
    }
}

TEST(Allocators, OutOfMemoryThrowsTheAllocatorsText) {
    volatile std::size_t huge = SIZE_MAX / 2 + 1;  // beyond any object
    try {
        allocators::allocate(huge);
        FAIL() << "no exception";
    } catch (const ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "Out of memory allocating 9223372036854775808 bytes");
    }
    EXPECT_THROW(static_cast<void>(::operator new(huge)), std::exception);
    EXPECT_THROW(static_cast<void>(::operator new[](huge, std::align_val_t{64})), ErrorWithCStack);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](huge, std::align_val_t{32}, std::nothrow), nullptr);
}

TEST(Allocators, EveryFormOfNewAndDeleteWorks) {
    auto* zero_a = static_cast<char*>(::operator new(0));
    auto* zero_b = static_cast<char*>(::operator new(0));
    EXPECT_NE(zero_a, zero_b);
    ::operator delete(zero_a);
#if __cpp_sized_deallocation
    ::operator delete (zero_b, std::size_t{0});
#else
    ::operator delete(zero_b);
#endif

    struct alignas(64) Line {
        char bytes[64];
    };
    auto lines = std::make_unique<Line[]>(3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lines.get()) % 64, 0u);
    auto* line = new (std::nothrow) Line;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(line) % 64, 0u);
    delete line;
    auto* numbers = new (std::nothrow) int[7]{1, 2, 3};
    EXPECT_EQ(numbers[2], 3);
    delete[] numbers;
    ::operator delete(nullptr);
    ::operator delete[](nullptr, std::align_val_t{64});

    // 2 GiB and more must stay a size, not turn negative.
    const std::size_t big = (std::size_t{1} << 31) + 16;
    auto* block = static_cast<char*>(::operator new(big));
    block[0] = 1;
    block[big - 1] = 2;
    ::operator delete(block);
}

// Threads that start and end while others allocate, every one handing blocks
// of every route (slots, both pools, the C heap, mapped and over-aligned
// blocks) to mailboxes that any thread empties: blocks released by threads
// that did not take them, and caches ended while their blocks live on.
TEST(Allocators, ThreadsThatComeAndGoReleaseEachOthersBlocks) {
    struct Given {
        unsigned char* block;
        std::size_t size;
        std::size_t alignment;  // 0: plain operator new
        std::uint32_t seed;
    };
    struct Mailbox {
        std::mutex mutex;
        std::vector<Given> blocks;
    };
    std::array<Mailbox, 8> boxes;
    std::atomic<std::size_t> live{0};
    std::atomic<std::size_t> changed{0};
    std::atomic<std::size_t> checked{0};
    std::atomic<bool> waves_done{false};

    const auto byte = [](std::uint32_t seed, std::size_t i) {
        return static_cast<unsigned char>((seed * 131u + static_cast<std::uint32_t>(i) * 7u) & 0xff);
    };
    // Every byte of a block, but one in 512 (and the last) of a mapped one.
    const auto for_each_byte = [](const Given& given, auto visit) {
        const std::size_t stride = given.size >= MallocAllocator::large_block_size ? 512 : 1;
        for (std::size_t i = 0; i < given.size; i += stride) visit(i);
        visit(given.size - 1);
    };
    const auto release = [&](const Given& given) {
        bool kept = true;
        for_each_byte(given, [&](std::size_t i) { kept = kept && given.block[i] == byte(given.seed, i); });
        if (!kept) ++changed;
        if (reinterpret_cast<std::uintptr_t>(given.block) % std::max<std::size_t>(given.alignment, 1) != 0)
            ++changed;
        if (given.alignment == 0) {
            ::operator delete(given.block);
        } else {
            ::operator delete (given.block, std::align_val_t{given.alignment});
        }
        ++checked;
        --live;
    };
    // One thread's steps: take a block and post it to a mailbox, or release
    // one from a mailbox; `more` says whether to go on after `steps`.
    const auto run = [&](std::uint32_t seed, int steps, auto more) {
        std::mt19937 random(seed);
        for (int step = 0; step < steps || more(); ++step) {
            Mailbox& box = boxes[random() % boxes.size()];
            if (random() % 2 == 0 && live.load() < 4000) {
                const std::uint32_t kind = random() % 1000;
                std::size_t size = kind < 100   ? 1 + random() % 4
                                   : kind < 200 ? 5 + random() % 3
                                   : kind < 800 ? 8 + random() % 1017
                                   : kind < 998 ? 1025 + random() % 8000
                                                : MallocAllocator::large_block_size + random() % 70000;
                const std::size_t alignment = random() % 16 == 0 ? std::size_t{32} << (random() % 8) : 0;
                auto* block = static_cast<unsigned char*>(
                    alignment == 0 ? ::operator new(size)
                                   : ::operator new (size, std::align_val_t{alignment}));
                const Given given{block, size, alignment, static_cast<std::uint32_t>(random())};
                for_each_byte(given, [&](std::size_t i) { block[i] = byte(given.seed, i); });
                ++live;
                const std::lock_guard lock(box.mutex);
                box.blocks.push_back(given);
            } else {
                Given given{};
                {
                    const std::lock_guard lock(box.mutex);
                    if (box.blocks.empty()) continue;
                    given = box.blocks.back();
                    box.blocks.pop_back();
                }
                release(given);
            }
        }
    };

    std::vector<std::thread> steady;
    for (std::uint32_t t = 0; t < 3; ++t)
        steady.emplace_back([&, t] { run(300 + t, 20000, [&] { return !waves_done.load(); }); });
    for (std::uint32_t wave = 0; wave < 12; ++wave) {
        std::vector<std::thread> passing;
        for (std::uint32_t t = 0; t < 4; ++t)
            passing.emplace_back([&, seed = 400 + wave * 4 + t] { run(seed, 3000, [] { return false; }); });
        for (auto& thread : passing) thread.join();
    }
    waves_done = true;
    for (auto& thread : steady) thread.join();
    for (Mailbox& box : boxes) {
        for (const Given& given : box.blocks) release(given);
    }
    EXPECT_EQ(changed.load(), 0u);
    EXPECT_EQ(live.load(), 0u);
    EXPECT_GT(checked.load(), 50000u);
}

#if !TORVAN_SYSTEM_HEAP
TEST(Allocators, ProcessListRoutesEveryForm) {
    AllocatorList& list = allocators::list();
    ASSERT_EQ(list.allocators().size(), 4u);
    for (const Route& route : routes) {
        void* p = route.alignment == 0 ? ::operator new(route.size)
                                       : ::operator new[](route.size, std::align_val_t{route.alignment});
        EXPECT_EQ(position_of(list, p), route.position) << route.size << " aligned " << route.alignment;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % expected_alignment(route), 0u) << route.size;
        if (route.alignment == 0) {
            ::operator delete(p);
        } else {
            ::operator delete[](p, std::align_val_t{route.alignment});
        }
    }
}

TEST(Allocators, FourThreadsThroughOperatorNew) {
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            testing::run_workload(
                200 + t, 20000, 600, 100, [](std::size_t size) { return ::operator new(size); },
                [](void* p) { ::operator delete(p); },
                [](std::size_t size) { return block_alignment_for(size); },
                [](const testing::ShadowHeap&) {});
        });
    }
    for (auto& thread : threads) thread.join();
}
#endif

}  // namespace
}  // namespace kvr
