// A list that grows in fixed blocks, for the compiler's many small records.
//
// Appending never moves or copies what is there (references stay valid for
// the list's life) and fetches memory once per block, not once per record.
// Elements are default-constructed a block at a time and assigned when
// appended; they are destroyed with the list. One thread.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kvr::script {

template <class T, std::size_t BlockBits>
class BlockList {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t index) { return blocks_[index >> BlockBits][index & block_mask]; }
    const T& operator[](std::size_t index) const { return blocks_[index >> BlockBits][index & block_mask]; }
    // Throws std::out_of_range past the end.
    const T& at(std::size_t index) const {
        if (index >= size_) throw std::out_of_range("BlockList index past the end");
        return (*this)[index];
    }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }

    // The next element, as a block made it (or as a previous clear left it).
    T& append() {
        if ((size_ >> BlockBits) == blocks_.size()) blocks_.push_back(std::make_unique<T[]>(block_size));
        return (*this)[size_++];
    }
    T& push_back(const T& value) { return append() = value; }

private:
    static constexpr std::size_t block_size = std::size_t{1} << BlockBits;
    static constexpr std::size_t block_mask = block_size - 1;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace kvr::script
