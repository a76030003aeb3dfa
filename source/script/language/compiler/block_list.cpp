#include "script/language/compiler/block_list.h"

#include <cstdlib>

namespace kvr::script::block_cache {

namespace {

constexpr std::size_t kept_blocks = 256;  // 16 MiB

struct Cache {
    std::vector<void*> blocks;
    Cache() { blocks.reserve(kept_blocks); }
    ~Cache() {
        for (void* block : blocks) ::operator delete(block);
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
    Cache& kept = cache();
    if (kept.blocks.empty()) return ::operator new(block_bytes);
    void* block = kept.blocks.back();
    kept.blocks.pop_back();
    return block;
}

void give(void* block) noexcept {
    Cache& kept = cache();
    if (kept.blocks.size() < kept_blocks) {
        kept.blocks.push_back(block);  // never grows: reserved for kept_blocks
        return;
    }
    ::operator delete(block);
}

}  // namespace kvr::script::block_cache
