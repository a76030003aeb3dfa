#include "utility/files/cached_file_data_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kvr {

namespace {

constexpr std::string_view cache_source_path = "source/utility/cached_file_data_store";

[[noreturn]] void throw_cache_error(int line, const std::string& text, int error) {
    throw DiskError(disk_error_message(cache_source_path, line, text + ": " + platform::error_text(error)));
}

}  // namespace

CachedFileDataStore::CachedFileDataStore(const std::string& path, std::int32_t cache_kib, std::int32_t block_kib) {
    if (block_kib < 1 || block_kib > 1024 * 1024) {
        throw std::invalid_argument("CachedFileDataStore: block size out of range");
    }
    block_size_ = block_kib * 1024;
    block_count_ = std::max(cache_kib, 0) / block_kib;

    int error = file_.open_direct(path);
    if (error == 0) {
        const platform::IoResult length = file_.size();
        file_size_ = length.bytes;
        error = length.error;
    }
    if (error != 0) throw_cache_error(__LINE__, "Cannot open cache " + path, error);

    const std::uint64_t spanned = (file_size_ + block_size_ - 1) / block_size_;
    block_count_ = static_cast<std::int32_t>(std::max<std::uint64_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(block_count_), spanned), 1));
    const std::size_t ring_bytes = static_cast<std::size_t>(block_count_) * block_size_;
    ring_ = static_cast<std::uint8_t*>(platform::allocate_aligned(ring_bytes));
    std::memset(ring_, 0, ring_bytes);
}

CachedFileDataStore::~CachedFileDataStore() {
    // The background read writes into the ring: end it before freeing.
    if (pending_.active) background_.finish();
    platform::free_aligned(ring_);
}

std::uint32_t CachedFileDataStore::write(std::uint64_t, const void*, std::uint32_t) { return 0; }

std::uint8_t* CachedFileDataStore::block_data(std::uint64_t block) const {
    const std::uint64_t slot = (block - first_block_ + static_cast<std::uint64_t>(ring_head_)) % block_count_;
    return ring_ + slot * static_cast<std::uint64_t>(block_size_);
}

void CachedFileDataStore::complete_pending() {
    if (!pending_.active) return;
    const platform::IoResult result = background_.finish();
    pending_.active = false;
    if (!result.ok()) {
        // A read ahead that failed leaves its blocks out of the ring: the
        // read that needs them reads them again and says why it failed.
        if (pending_.ahead) return;
        throw_cache_error(__LINE__, "Cannot complete pending io request", result.error);
    }
    cached_blocks_ += pending_.count;
}

int CachedFileDataStore::start_read(std::uint64_t block, std::int32_t slot, std::int32_t count, bool ahead) {
    const auto block_bytes = static_cast<std::uint64_t>(block_size_);
    const int error = background_.start(file_, block * block_bytes, ring_ + slot * block_bytes,
                                        static_cast<std::uint64_t>(count) * block_bytes);
    if (error == 0) pending_ = {true, ahead, block, slot, count};
    return error;
}

// Makes block present, reading it (and up to count - 1 blocks after it, as
// far as the free slots reach without wrapping) and waiting for the read.
void CachedFileDataStore::ensure_blocks(std::uint64_t block, std::uint64_t count) {
    complete_pending();
    if (is_cached(block)) return;
    const auto ring_length = static_cast<std::uint64_t>(block_count_);
    if (block > 0 && is_cached(block - 1) && count < ring_length) {
        // Keep the block before: a read straddling into this block needs it.
        ring_head_ = static_cast<std::int32_t>((block - 1 - first_block_ + ring_head_) % ring_length);
        first_block_ = block - 1;
        cached_blocks_ = 1;
    } else {
        first_block_ = block;
        ring_head_ = 0;
        cached_blocks_ = 0;
    }
    const auto slot = static_cast<std::int32_t>((ring_head_ + block - first_block_) % ring_length);
    const std::int32_t room = (slot < ring_head_ ? ring_head_ : block_count_) - slot;
    const auto blocks = static_cast<std::int32_t>(std::min<std::uint64_t>(count, room));
    if (start_read(block, slot, blocks, false) == 0) {
        complete_pending();
        return;
    }
    // No background read now (the system has no thread for one on a busy
    // machine, say): the block is needed, so read it here.
    const auto block_bytes = static_cast<std::uint64_t>(block_size_);
    const platform::IoResult result = file_.read_at(block * block_bytes, ring_ + slot * block_bytes,
                                                    static_cast<std::uint64_t>(blocks) * block_bytes);
    if (!result.ok()) throw_cache_error(__LINE__, "Cannot start io request", result.error);
    cached_blocks_ += blocks;
}

// Starts reading up to count blocks after the cached ones into free slots,
// without waiting; at most one read is ever outstanding.
void CachedFileDataStore::prefetch(std::uint64_t count) {
    if (pending_.active) {
        if (!background_.running()) complete_pending();
        if (pending_.active) return;
    }
    const std::uint64_t next = first_block_ + cached_blocks_;
    const std::uint64_t file_blocks = (file_size_ + block_size_ - 1) / block_size_;
    if (next >= file_blocks) return;
    const std::int32_t slot = (ring_head_ + cached_blocks_) % block_count_;
    count = std::min<std::uint64_t>(count, block_count_ - cached_blocks_);
    count = std::min<std::uint64_t>(count, block_count_ - slot);
    count = std::min(count, file_blocks - next);
    // Reading ahead only helps: where the system starts no background read,
    // the blocks are read when they are needed.
    if (count > 0) start_read(next, slot, static_cast<std::int32_t>(count), true);
}

std::uint32_t CachedFileDataStore::read(std::uint64_t position, void* destination, std::uint32_t count) {
    if (!is_open() || position >= file_size_) return 0;
    // What lies past the end of the file was never read into the ring.
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, file_size_ - position));
    if (count == 0) return 0;
    if (pending_.active && !background_.running()) complete_pending();

    const auto block_bytes = static_cast<std::uint64_t>(block_size_);
    const std::uint64_t first = position / block_bytes;
    const std::uint64_t last = (position + count - 1) / block_bytes;
    auto* out = static_cast<std::uint8_t*>(destination);

    if (!is_cached(first)) ensure_blocks(first, last - first + 1);
    const std::uint64_t offset = position % block_bytes;
    const auto head = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, block_bytes - offset));
    std::memcpy(out, block_data(first) + offset, head);
    std::uint32_t copied = head;
    for (std::uint64_t block = first + 1; block < last; ++block) {
        if (!is_cached(block)) ensure_blocks(block, last - block + 1);
        std::memcpy(out + copied, block_data(block), block_bytes);
        copied += static_cast<std::uint32_t>(block_bytes);
    }
    if (last != first) {
        if (!is_cached(last)) ensure_blocks(last, 1);
        std::memcpy(out + copied, block_data(last), count - copied);
    }

    // Keep the last block and the one before it; the rest leaves the ring.
    if (last - first_block_ > 1) {
        const std::uint64_t passed = last - first_block_ - 1;
        ring_head_ = static_cast<std::int32_t>((ring_head_ + passed) % block_count_);
        first_block_ += passed;
        cached_blocks_ -= static_cast<std::int32_t>(passed);
    }
    prefetch(last - first + 1);
    return count;
}

}  // namespace kvr
