// A list that grows in fixed blocks, for the compiler's many small records.
//
// Appending never moves or copies what is there (references stay valid for
// the list's life) and fetches memory once per block, not once per record.
// Blocks are 64 KiB of raw memory from a cache of the calling thread: a
// compilation hands its blocks back when it ends and the next one on the
// thread takes them again, instead of having the system map and clear fresh
// pages each time. The cache keeps at most 16 MiB; the rest goes back to the
// heap.
//
// Elements are made when appended and destroyed with the list. A list
// belongs to one thread. Allocation failures throw std::bad_alloc; an
// element whose construction throws is not appended.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace kvr::script {

namespace block_cache {
inline constexpr std::size_t block_bytes = std::size_t{64} << 10;
// A block of block_bytes, from the thread's cache when it has one.
void* take();
// Back into the thread's cache, or to the heap when the cache is full.
void give(void* block) noexcept;
}  // namespace block_cache

template <class T, std::size_t BlockBits>
class BlockList {
public:
    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    ~BlockList() { clear(); }

    // Empties the list; its blocks go back to the cache.
    void clear() noexcept {
        for (std::size_t i = 0; i < size_; ++i) std::destroy_at(slot(i));
        for (T* block : blocks_) block_cache::give(block);
        blocks_.clear();
        size_ = 0;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t index) { return *slot(index); }
    const T& operator[](std::size_t index) const { return *slot(index); }
    // Throws std::out_of_range past the end.
    const T& at(std::size_t index) const {
        if (index >= size_) throw std::out_of_range("BlockList index past the end");
        return (*this)[index];
    }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }

    // The next element, value-initialised.
    T& append() {
        T* made = ::new (static_cast<void*>(next_slot())) T();
        ++size_;
        return *made;
    }
    T& push_back(const T& value) {
        T* made = ::new (static_cast<void*>(next_slot())) T(value);
        ++size_;
        return *made;
    }

private:
    static constexpr std::size_t block_size = std::size_t{1} << BlockBits;
    static constexpr std::size_t block_mask = block_size - 1;
    static_assert(sizeof(T) * block_size <= block_cache::block_bytes, "a block holds 64 KiB");
    static_assert(alignof(T) <= alignof(std::max_align_t));

    T* slot(std::size_t index) const { return blocks_[index >> BlockBits] + (index & block_mask); }
    // Where the next element goes, in a new block when the last is full.
    T* next_slot() {
        if ((size_ >> BlockBits) == blocks_.size()) {
            blocks_.reserve(blocks_.size() + 1);
            blocks_.push_back(static_cast<T*>(block_cache::take()));
        }
        return slot(size_);
    }

    std::vector<T*> blocks_;
    std::size_t size_ = 0;
};

}  // namespace kvr::script
