// What the allocator churn benchmarks share: a step pattern of random sizes
// and slots, and the heaps compared.
#pragma once

#include <mimalloc.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "utility/memory/allocator.h"

namespace churn {

constexpr std::size_t pattern_length = std::size_t{1} << 16;

// Step i releases the live block at slots[i] (modulo the live count) and
// allocates sizes[i] bytes in its place.
struct Pattern {
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint32_t> slots;
};

inline Pattern make_pattern(std::uint32_t seed, std::uint32_t largest_size, std::size_t most_live_blocks) {
    Pattern made;
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint32_t> size(1, largest_size);
    std::uniform_int_distribution<std::uint32_t> slot(0, static_cast<std::uint32_t>(most_live_blocks - 1));
    for (std::size_t i = 0; i < pattern_length; ++i) {
        made.sizes.push_back(size(random));
        made.slots.push_back(slot(random));
    }
    return made;
}

struct Engine {
    static void* allocate(std::size_t size) { return kvr::allocators::allocate(size); }
    static void release(void* p) { kvr::allocators::release(p); }
};

struct Glibc {
    static void* allocate(std::size_t size) { return std::malloc(size); }
    static void release(void* p) { std::free(p); }
};

struct Mimalloc {
    static void* allocate(std::size_t size) { return mi_malloc(size); }
    static void release(void* p) { mi_free(p); }
};

}  // namespace churn
