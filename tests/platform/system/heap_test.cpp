#include "utility/system/system_heap.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "utility/memory/allocator.h"

namespace kvr::platform {
namespace {

// The address sanitizer brings a heap of its own in place of glibc's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool heap_test_glibc_heap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool heap_test_glibc_heap = false;
#else
constexpr bool heap_test_glibc_heap = true;
#endif
#else
constexpr bool heap_test_glibc_heap = true;
#endif

// Resident pages of this process, from the kernel's count.
long heap_test_resident_pages() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident;
}

// The drawing driver's frame blocks (64 KiB and a few bytes, tens a frame)
// stay in the heap, reused frame after frame: mapping and unmapping each one
// cost a loaded machine seconds of system time a run.
TEST(Heap, FrameSizedBlocksAreNotMappedOneByOne) {
    if (!heap_test_glibc_heap) GTEST_SKIP() << "the sanitizer's heap";
    const std::size_t mapped = mallinfo2().hblkhd;
    void* volatile block = std::malloc(64 * 1024 + 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblkhd, mapped);
    std::free(block);
}

// Free blocks between live ones stay resident until they are released.
TEST(Heap, ReleasesFreePagesBetweenLiveBlocks) {
    if (!heap_test_glibc_heap) GTEST_SKIP() << "the sanitizer's heap";
    constexpr std::size_t block_size = 16 * 1024;
    std::vector<char*> blocks(2048);  // 32 MiB, every other one freed
    for (char*& block : blocks) {
        block = static_cast<char*>(std::malloc(block_size));
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, block_size);
    }
    for (std::size_t i = 0; i < blocks.size(); i += 2) std::free(blocks[i]);
    const long before = heap_test_resident_pages();
    EXPECT_TRUE(release_free_heap_memory());
    // Three of each free block's four pages at least (its header takes a
    // few bytes of one).
    EXPECT_GT(before - heap_test_resident_pages(), long{8 << 20} / 4096);
    for (std::size_t i = 1; i < blocks.size(); i += 2) std::free(blocks[i]);
}

TEST(Heap, WithoutALayerNothingIsReleased) {
    kvr::allocators::release_free_pages();  // the engine's pools have none left to give
    HeapLayer* const installed = install_heap_layer(nullptr);
    EXPECT_FALSE(release_free_heap_memory());
    install_heap_layer(installed);
    EXPECT_TRUE(installed != nullptr);
}

}  // namespace
}  // namespace kvr::platform
