// Helpers for the allocator tests: a page allocator with limits, and a
// random allocate/release workload checked against a shadow model (every live
// block is filled with its own pattern and must keep it until released, must
// be aligned, and must not overlap another live block).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "utility/memory/page_allocator.h"

namespace kvr::testing {

// The system's page allocator, with a number of commits after which commits
// fail, and optionally failing reservations.
class LimitedPageAllocator final : public PageAllocator {
public:
    explicit LimitedPageAllocator(std::size_t commit_budget = SIZE_MAX, bool refuse_reserve = false)
        : commit_budget_(commit_budget), refuse_reserve_(refuse_reserve) {}

    void* reserve(std::size_t size) override {
        return refuse_reserve_ ? nullptr : system_page_allocator().reserve(size);
    }
    bool commit(void* address, std::size_t size) override {
        if (commits_ == commit_budget_) return false;
        ++commits_;
        return system_page_allocator().commit(address, size);
    }
    void populate(void* address, std::size_t size) override { system_page_allocator().populate(address, size); }
    void discard(void* address, std::size_t size) override {
        ++discards_;
        system_page_allocator().discard(address, size);
    }
    void release(void* address, std::size_t size) override { system_page_allocator().release(address, size); }
    std::size_t commits() const { return commits_; }
    std::size_t discards() const { return discards_; }

private:
    std::size_t commit_budget_;
    bool refuse_reserve_;
    std::size_t commits_ = 0;
    std::size_t discards_ = 0;
};

class ShadowHeap {
public:
    struct Block {
        char* pointer;
        std::size_t size;
        std::uint32_t seed;
    };

    // Records and fills a new block; fails the test when it is misaligned or
    // overlaps a live block.
    void add(void* pointer, std::size_t size, std::size_t alignment) {
        char* p = static_cast<char*>(pointer);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << "size " << size;
        const auto next = by_address_.lower_bound(p);
        if (next != by_address_.end()) {
            ASSERT_LE(p + size, next->first) << "overlaps the next live block";
        }
        if (next != by_address_.begin()) {
            const auto previous = std::prev(next);
            ASSERT_LE(previous->first + previous->second, p) << "overlaps the previous live block";
        }
        const Block block{p, size, next_seed_++};
        for (std::size_t i = 0; i < size; ++i) p[i] = byte(block, i);
        by_address_.emplace(p, size);
        blocks_.push_back(block);
        requested_ += size;
    }

    // Checks the bytes of the live block at `index`, forgets it and returns it.
    Block remove(std::size_t index) {
        const Block block = blocks_[index];
        for (std::size_t i = 0; i < block.size; ++i) {
            if (block.pointer[i] != byte(block, i)) {
                ADD_FAILURE() << "block of " << block.size << " bytes changed at byte " << i;
                break;
            }
        }
        blocks_[index] = blocks_.back();
        blocks_.pop_back();
        by_address_.erase(block.pointer);
        requested_ -= block.size;
        return block;
    }

    std::size_t live() const { return blocks_.size(); }
    std::size_t requested_bytes() const { return requested_; }
    const std::vector<Block>& blocks() const { return blocks_; }

private:
    static char byte(const Block& block, std::size_t i) {
        return static_cast<char>((block.seed * 131u + static_cast<std::uint32_t>(i) * 7u) & 0xff);
    }

    std::map<char*, std::size_t> by_address_;
    std::vector<Block> blocks_;
    std::size_t requested_ = 0;
    std::uint32_t next_seed_ = 1;
};

// Runs `steps` random steps: allocate a block of 1..max_size bytes (more
// often while fewer than max_live blocks are live) or release a random live
// block; then releases everything. `allocate(size)` returns the block,
// `release(pointer)` gives it back, `alignment(size)` is the alignment the
// block must have and `check(shadow)` tests invariants after every step.
template <class Allocate, class Release, class Alignment, class Check>
void run_workload(std::uint32_t seed, int steps, std::size_t max_size, std::size_t max_live,
                  Allocate allocate, Release release, Alignment alignment, Check check) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> sizes(1, max_size);
    ShadowHeap shadow;
    for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
        const bool grow = shadow.live() == 0 || random() % max_live >= shadow.live() / 2;
        if (grow) {
            const std::size_t size = sizes(random);
            shadow.add(allocate(size), size, alignment(size));
        } else {
            release(shadow.remove(random() % shadow.live()).pointer);
        }
        check(shadow);
    }
    while (shadow.live() > 0) release(shadow.remove(random() % shadow.live()).pointer);
    check(shadow);
}

// Two threads at once, each filling blocks with their size's low byte and
// handing every one to the other, which checks and releases it every 16th
// step: releases of blocks another thread took while both allocate.
struct BlockExchange {
    static constexpr int steps = 20000;
    struct Mailbox {
        std::mutex mutex;
        std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    };
    std::array<Mailbox, 2> boxes;
    std::array<std::size_t, 2> checked{};

    // One thread's side, sizes drawn from [low, high]: `allocate(size)` gives
    // a block, `release(block)` frees one handed over.
    template <class Allocate, class Release>
    void run(std::size_t self, std::uint32_t seed, std::size_t low, std::size_t high, Allocate&& allocate,
             Release&& release) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> sizes(low, high);
        std::vector<std::pair<unsigned char*, std::size_t>> taken;
        for (int step = 0; step < steps; ++step) {
            const std::size_t size = sizes(random);
            auto* block = static_cast<unsigned char*>(allocate(size));
            ASSERT_NE(block, nullptr);
            std::memset(block, static_cast<int>(size & 0xff), size);
            {
                const std::lock_guard lock(boxes[1 - self].mutex);
                boxes[1 - self].blocks.emplace_back(block, size);
            }
            if (step % 16 != 15) continue;
            {
                const std::lock_guard lock(boxes[self].mutex);
                taken.swap(boxes[self].blocks);
            }
            for (auto [given, given_size] : taken) {
                const auto fill = static_cast<unsigned char>(given_size & 0xff);
                ASSERT_EQ(std::count(given, given + given_size, fill), static_cast<std::ptrdiff_t>(given_size));
                release(given);
                ++checked[self];
            }
            taken.clear();
        }
    }
    // Releases what is left in the mailboxes once both threads ended; the
    // count of blocks checked or left, which must be every block taken.
    template <class Release>
    std::size_t release_rest(Release&& release) {
        std::size_t count = checked[0] + checked[1];
        for (Mailbox& box : boxes) {
            for (auto [given, given_size] : box.blocks) release(given);
            count += box.blocks.size();
        }
        return count;
    }
};

}  // namespace kvr::testing
