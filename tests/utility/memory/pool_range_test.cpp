#include "utility/memory/pool_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/byte_units.h"
#include "utility/memory/page_allocator.h"

namespace kvr {
namespace {

constexpr std::size_t pool_page = PoolRange::page_size;
using test::kib;
using test::mib;

// The system's page allocator, recording each commit as (offset from the
// first reserved byte, size); commits larger than `largest` are refused.
class RecordingPages final : public PageAllocator {
public:
    explicit RecordingPages(std::size_t largest = SIZE_MAX) : largest_(largest) {}

    void* reserve(std::size_t size) override { return system_page_allocator().reserve(size); }
    bool commit(void* address, std::size_t size) override {
        if (size > largest_) return false;
        commits.emplace_back(static_cast<char*>(address) - base, size);
        return system_page_allocator().commit(address, size);
    }
    void populate(void* address, std::size_t size) override { system_page_allocator().populate(address, size); }
    void discard(void* address, std::size_t size) override { system_page_allocator().discard(address, size); }
    void release(void* address, std::size_t size) override { system_page_allocator().release(address, size); }

    char* base = nullptr;
    std::vector<std::pair<std::ptrdiff_t, std::size_t>> commits;

private:
    std::size_t largest_;
};

// Takes pages until `bytes` are the pool's, writing to each.
void take(PoolRange& range, RecordingPages& pages, std::size_t bytes) {
    while (range.committed_bytes() < bytes) {
        char* fresh = range.commit_page(pages);
        ASSERT_NE(fresh, nullptr);
        fresh[0] = fresh[pool_page - 1] = 1;
    }
}

TEST(PoolRange, CommitsInDoublingStepsAlignedToTheirSize) {
    RecordingPages pages;
    PoolRange range;
    ASSERT_TRUE(range.reserve(pages, 8 * mib));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(range.base) % (2 * mib), 0u);
    EXPECT_EQ(range.reserved_bytes(), 8 * mib);
    pages.base = range.base;

    take(range, pages, 5 * mib + pool_page);
    const std::vector<std::pair<std::ptrdiff_t, std::size_t>> expected = {
        {0, 64 * kib},         {64 * kib, 64 * kib}, {128 * kib, 128 * kib}, {256 * kib, 256 * kib},
        {512 * kib, 512 * kib}, {1 * mib, 1 * mib},   {2 * mib, 2 * mib},     {4 * mib, 2 * mib}};
    EXPECT_EQ(pages.commits, expected);
    EXPECT_EQ(range.committed_bytes(), 5 * mib + pool_page);

    // The last step stops at the end of the range.
    take(range, pages, 8 * mib);
    EXPECT_EQ(pages.commits.back(), std::make_pair(std::ptrdiff_t{6 * mib}, 2 * mib));
    EXPECT_EQ(range.commit_page(pages), nullptr);
}

TEST(PoolRange, ARefusedStepFallsBackToOnePage) {
    RecordingPages pages(pool_page);
    PoolRange range;
    ASSERT_TRUE(range.reserve(pages, 16 * pool_page));
    pages.base = range.base;
    take(range, pages, 3 * pool_page);
    const std::vector<std::pair<std::ptrdiff_t, std::size_t>> expected = {
        {0, pool_page}, {std::ptrdiff_t{pool_page}, pool_page}, {std::ptrdiff_t{2 * pool_page}, pool_page}};
    EXPECT_EQ(pages.commits, expected);
}

}  // namespace
}  // namespace kvr
