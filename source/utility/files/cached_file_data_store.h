// A read-only file store that reads ahead in whole blocks.
//
// Made for files read front to back in many small pieces (bundles above
// all): the file is read in blocks into a small ring of block buffers,
// bypassing the page cache where the file system allows it, and while the
// reader copies from the blocks in the ring, one background read fills the
// free ring slots with the blocks that follow. A jump elsewhere empties the
// ring and reads the new block synchronously. Where the system starts no
// background read (no thread for it on a busy machine), the store reads
// without reading ahead; a read ahead that fails fails only the read that
// needs its blocks.
//
// The store is used by one thread; the background read writes only ring
// slots that hold no cached block. Failures throw kvr::DiskError: "Cannot
// open cache " + path, "Cannot start io request", "Cannot complete pending io
// request", each with the system's reason. Reads stop at the file's size as it
// was when the store was opened; writes change nothing and answer 0.
#pragma once

#include <cstdint>
#include <string>

#include "utility/files/Archive.h"
#include "utility/system/system_file.h"

namespace kvr {

class CachedFileDataStore : public FileDataStoreBase {
public:
    // A ring of cache_kib / block_kib blocks of block_kib KiB (the disk asks
    // for 192 and 64), never more blocks than the file spans and at least one.
    // Throws std::invalid_argument for a block size outside 1 KiB to 1 GiB.
    CachedFileDataStore(const std::string& path, std::int32_t cache_kib, std::int32_t block_kib);
    CachedFileDataStore(const CachedFileDataStore&) = delete;
    CachedFileDataStore& operator=(const CachedFileDataStore&) = delete;
    ~CachedFileDataStore() override;

    std::uint32_t write(std::uint64_t position, const void* source, std::uint32_t count) override;
    std::uint32_t read(std::uint64_t position, void* destination, std::uint32_t count) override;
    bool is_open() const override { return file_.is_open(); }
    std::uint64_t size() const override { return file_size_; }

    std::int32_t block_size() const { return block_size_; }
    std::int32_t block_count() const { return block_count_; }
    // The blocks in the ring: first_block() and the cached_blocks() - 1 after it.
    std::uint64_t first_block() const { return first_block_; }
    std::int32_t cached_blocks() const { return cached_blocks_; }
    bool read_pending() const { return pending_.active; }

private:
    bool is_cached(std::uint64_t block) const {
        return block >= first_block_ && block - first_block_ < static_cast<std::uint64_t>(cached_blocks_);
    }
    std::uint8_t* block_data(std::uint64_t block) const;
    void complete_pending();
    // Starts the background read of count blocks into the ring from slot
    // on (ahead: only a read ahead, whose failure fails no read); answers 0
    // or the errno value of a read the system did not start.
    int start_read(std::uint64_t block, std::int32_t slot, std::int32_t count, bool ahead);
    void ensure_blocks(std::uint64_t block, std::uint64_t count);
    void prefetch(std::uint64_t count);

    struct Pending {
        bool active = false;
        bool ahead = false;
        std::uint64_t block = 0;
        std::int32_t slot = 0;
        std::int32_t count = 0;
    };

    platform::File file_;
    std::uint64_t file_size_ = 0;
    std::int32_t block_size_ = 0;
    std::int32_t block_count_ = 0;
    std::uint8_t* ring_ = nullptr;
    std::int32_t ring_head_ = 0;
    std::uint64_t first_block_ = 0;
    std::int32_t cached_blocks_ = 0;
    Pending pending_;
    platform::BackgroundRead background_;  // after file_: it is stopped first
};

}  // namespace kvr
