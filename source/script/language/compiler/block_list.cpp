#include "script/language/compiler/block_list.h"

#include <new>

namespace kvr::script::block_cache {

namespace {

constexpr std::size_t kept_blocks = 256;  // 16 MiB

// Set once the thread's cache is gone (a list destroyed later in the
// thread's exit gives its blocks straight back to the heap).
thread_local bool cache_gone = false;

struct Cache {
    std::vector<void*> blocks;
    Cache() = default;
    ~Cache() {
        for (void* block : blocks) ::operator delete(block);
        cache_gone = true;
    }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
};

Cache& cache() {
    thread_local Cache blocks;
    return blocks;
}

}  // namespace

void* take() {
    if (cache_gone) return ::operator new(block_bytes);
    Cache& kept = cache();
    if (kept.blocks.empty()) return ::operator new(block_bytes);
    void* block = kept.blocks.back();
    kept.blocks.pop_back();
    return block;
}

void give(void* block) noexcept {
    if (cache_gone) {
        ::operator delete(block);
        return;
    }
    Cache& kept = cache();
    if (kept.blocks.size() < kept_blocks) {
        try {
            kept.blocks.push_back(block);
            return;
        } catch (const std::bad_alloc&) {
            // No room to keep it: it goes back to the heap.
        }
    }
    ::operator delete(block);
}

}  // namespace kvr::script::block_cache
