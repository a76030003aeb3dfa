#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/byte_units.h"
#include "support/forwarding_file_layer.h"
#include "support/scoped_layer.h"
#include "support/temp_dir.h"
#include "utility/files/cached_file_data_store.h"

namespace kvr {
namespace {

using test::kib;

constexpr std::uint64_t store_block = 64 * kib;

// Bytes that differ from block to block and within each block.
std::string pattern(std::uint64_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 0x9E3779B9u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The reference: a plain read of the file.
std::string plain_read(const std::string& path, std::uint64_t position, std::uint32_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(position));
    std::string bytes(count, '\0');
    in.read(bytes.data(), count);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

class CachedFileDataStoreTest : public ::testing::Test {
protected:
    std::string make_file(std::uint64_t size) { return dir.write("file-" + std::to_string(size), pattern(size)); }

    test::TempDir dir;
};

TEST_F(CachedFileDataStoreTest, RingSpansNoMoreBlocksThanTheFile) {
    struct Case {
        std::uint64_t size;
        std::int32_t blocks;
    };
    const Case cases[] = {{0, 1}, {100 * kib, 2}, {kib * kib, 3}, {store_block - 1, 1}, {store_block, 1}, {store_block + 1, 2}};
    for (const Case& c : cases) {
        CachedFileDataStore store(make_file(c.size), 192, 64);
        EXPECT_TRUE(store.is_open());
        EXPECT_EQ(store.size(), c.size);
        EXPECT_EQ(store.block_size(), 65536);
        EXPECT_EQ(store.block_count(), c.blocks) << c.size;
    }
}

TEST_F(CachedFileDataStoreTest, RandomReadsMatchPlainReads) {
    std::mt19937_64 random(12345);
    for (const std::uint64_t size : {std::uint64_t{0}, 100 * kib, kib * kib, store_block - 1, store_block, store_block + 1}) {
        const std::string path = make_file(size);
        CachedFileDataStore store(path, 192, 64);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> reads = {
            {0, 1}, {65530, 10},  // straddles blocks 0 and 1
            {size > 5 ? size - 5 : 0, 5}, {0, 3 * store_block + 7}, {size / 2, 200 * 1024},
        };
        for (int i = 0; i < 300; ++i) {
            const std::uint64_t position = size == 0 ? 0 : random() % (size + 10);
            const std::uint32_t count = static_cast<std::uint32_t>(random() % (i % 10 == 0 ? 300'000 : 3000));
            reads.emplace_back(position, count);
        }
        for (const auto& [position, count] : reads) {
            const std::string expected = plain_read(path, position, count);
            std::string got(count, '\0');
            const std::uint32_t delivered = store.read(position, got.data(), count);
            got.resize(delivered);
            ASSERT_EQ(got, expected) << "size " << size << " at " << position << " count " << count;
        }
    }
}

TEST_F(CachedFileDataStoreTest, StraddlingReadTakesTheEndOfOneBlockAndTheStartOfTheNext) {
    const std::string path = make_file(kib * kib);
    CachedFileDataStore store(path, 192, 64);
    char out[10];
    ASSERT_EQ(store.read(65530, out, 10), 10u);
    EXPECT_EQ(std::string(out, 10), plain_read(path, 65530, 10));
    EXPECT_LE(store.first_block(), 1u);
    EXPECT_GE(store.first_block() + store.cached_blocks(), 2u);
}

TEST_F(CachedFileDataStoreTest, SequentialSmallReadsDeliverTheFile) {
    const std::uint64_t size = kib * kib + 300;
    const std::string path = make_file(size);
    const std::string expected = plain_read(path, 0, static_cast<std::uint32_t>(size));
    CachedFileDataStore store(path, 192, 64);
    std::string got;
    char piece[512];
    for (std::uint64_t position = 0; position < size; position += sizeof piece) {
        got.append(piece, store.read(position, piece, sizeof piece));
        ASSERT_LE(store.cached_blocks(), store.block_count());
        // The block just read stays while the ring reads ahead.
        ASSERT_LE(store.first_block(), position / store_block);
        ASSERT_GT(store.first_block() + store.cached_blocks(), position / store_block);
    }
    EXPECT_TRUE(got == expected);
}

TEST_F(CachedFileDataStoreTest, JumpsEmptyTheRingAndNextBlocksKeepThePreviousOne) {
    const std::string path = make_file(kib * kib);
    CachedFileDataStore store(path, 192, 64);
    char out[16];
    store.read(0, out, 16);
    store.read(10 * store_block + 5, out, 16);  // far ahead of the ring
    EXPECT_EQ(store.first_block(), 10u);
    EXPECT_EQ(std::string(out, 16), plain_read(path, 10 * store_block + 5, 16));
    store.read(2 * store_block, out, 16);  // back again
    EXPECT_EQ(store.first_block(), 2u);
    EXPECT_EQ(std::string(out, 16), plain_read(path, 2 * store_block, 16));
}

TEST_F(CachedFileDataStoreTest, WritesChangeNothingAndReadsStopAtTheEnd) {
    const std::string path = make_file(100);
    CachedFileDataStore store(path, 192, 64);
    EXPECT_EQ(store.write(0, "abc", 3), 0u);
    EXPECT_EQ(plain_read(path, 0, 3), pattern(100).substr(0, 3));
    char out[64];
    EXPECT_EQ(store.read(90, out, 64), 10u);
    EXPECT_EQ(store.read(100, out, 64), 0u);
    EXPECT_EQ(store.read(0, out, 0), 0u);
}

TEST_F(CachedFileDataStoreTest, MissingFileThrowsDiskError) {
    const std::string missing = dir.file("missing.bundle");
    try {
        CachedFileDataStore store(missing, 192, 64);
        FAIL() << "opened a missing file";
    } catch (const DiskError& error) {
        EXPECT_TRUE(std::regex_match(error.what(), std::regex("source/utility/cached_file_data_store\\([0-9]+\\)"
                                                              "Cannot open cache .*missing.bundle: .+")))
            << error.what();
    }
}

TEST_F(CachedFileDataStoreTest, SmallBlocksAndOneBlockRings) {
    // A 1 KiB block may be refused for direct reads: the store then reads
    // through the page cache.
    const std::uint64_t size = 10 * kib + 17;
    const std::string path = make_file(size);
    for (const auto& [cache, block_kib] : {std::pair{3, 1}, std::pair{1, 1}, std::pair{64, 64}}) {
        CachedFileDataStore store(path, cache, block_kib);
        std::string got;
        char piece[700];
        for (std::uint64_t position = 0; position < size; position += sizeof piece) {
            got.append(piece, store.read(position, piece, sizeof piece));
        }
        EXPECT_TRUE(got == plain_read(path, 0, static_cast<std::uint32_t>(size))) << cache << "/" << block_kib;
    }
    EXPECT_THROW(CachedFileDataStore(path, 192, 0), std::invalid_argument);
}

// The system's files, but a background read never starts: the system has
// no thread for it now (EAGAIN, a busy machine) or none at all (ENOSYS).
class NoBackgroundReads final : public test::ForwardingFileLayer {
public:
    explicit NoBackgroundReads(int error) : error_(error) {}

    int start_read(platform::OpenFile&, std::uint64_t, void*, std::uint64_t,
                   std::unique_ptr<platform::PendingRead>&) override {
        ++refused;
        return error_;
    }

    int refused = 0;

private:
    int error_;
};

// Reading ahead is a help, not a condition: without background reads the
// store reads what is asked for itself, and every read still succeeds.
TEST_F(CachedFileDataStoreTest, ReadsSucceedWhenTheSystemStartsNoBackgroundRead) {
    const std::uint64_t size = 5 * store_block + 300;
    const std::string path = make_file(size);
    const std::string expected = plain_read(path, 0, static_cast<std::uint32_t>(size));
    for (const int error : {EAGAIN, ENOSYS}) {
        NoBackgroundReads busy(error);
        test::ScopedLayer<platform::FileLayer> scope(platform::install_file_layer, &busy);
        CachedFileDataStore store(path, 192, 64);
        std::string got;
        char piece[5000];
        for (std::uint64_t position = 0; position < size; position += sizeof piece) {
            ASSERT_NO_THROW(got.append(piece, store.read(position, piece, sizeof piece))) << error;
        }
        EXPECT_TRUE(got == expected) << error;
        char out[16];
        ASSERT_NO_THROW(store.read(2 * store_block + 5, out, 16)) << error;  // a jump back
        EXPECT_EQ(std::string(out, 16), plain_read(path, 2 * store_block + 5, 16));
        EXPECT_GT(busy.refused, 0);
        EXPECT_FALSE(store.read_pending());
    }
}

// The system's files, but every read that reaches past bad_from fails with
// EIO (a bad area of the disk), the background ones when they are finished.
class BadArea final : public test::ForwardingFileLayer {
public:
    explicit BadArea(std::uint64_t bad_from) : bad_from_(bad_from) {}

    int open_direct(const std::string& path, std::unique_ptr<platform::OpenFile>& file) override {
        std::unique_ptr<platform::OpenFile> opened;
        const int error = real().open_direct(path, opened);
        if (error == 0) file = std::make_unique<Bad>(*this, std::move(opened));
        return error;
    }
    int start_read(platform::OpenFile& file, std::uint64_t offset, void* destination, std::uint64_t count,
                   std::unique_ptr<platform::PendingRead>& read) override {
        read = std::make_unique<Finished>(file.read_at(offset, destination, count));
        return 0;
    }

private:
    class Bad final : public test::ForwardingOpenFile {
    public:
        Bad(BadArea& layer, std::unique_ptr<platform::OpenFile> file)
            : ForwardingOpenFile(std::move(file)), layer_(layer) {}
        platform::IoResult read_at(std::uint64_t offset, void* destination, std::uint64_t count) override {
            if (offset + count <= layer_.bad_from_) return file().read_at(offset, destination, count);
            return {0, EIO};
        }

    private:
        BadArea& layer_;
    };
    class Finished final : public platform::PendingRead {
    public:
        explicit Finished(platform::IoResult result) : result_(result) {}
        bool running() const override { return false; }
        platform::IoResult finish() override { return result_; }

    private:
        platform::IoResult result_;
    };

    std::uint64_t bad_from_;
};

// A read ahead into a bad area fails nobody who reads before it; the read
// that needs the bad bytes is refused with the system's reason.
TEST_F(CachedFileDataStoreTest, AFailedReadAheadFailsOnlyTheReadThatNeedsItsBytes) {
    const std::uint64_t size = 5 * store_block;
    const std::string path = make_file(size);
    BadArea bad(3 * store_block);
    test::ScopedLayer<platform::FileLayer> scope(platform::install_file_layer, &bad);
    CachedFileDataStore store(path, 192, 64);
    std::string got;
    char piece[5000];
    for (std::uint64_t position = 0; position + sizeof piece <= 3 * store_block; position += sizeof piece) {
        ASSERT_NO_THROW(got.append(piece, store.read(position, piece, sizeof piece))) << position;
    }
    EXPECT_TRUE(got == plain_read(path, 0, static_cast<std::uint32_t>(got.size())));
    try {
        store.read(3 * store_block + 10, piece, 10);
        ADD_FAILURE() << "the bad area read";
    } catch (const DiskError& error) {
        EXPECT_TRUE(std::regex_search(error.what(), std::regex(": Input/output error$"))) << error.what();
    }
}

}  // namespace
}  // namespace kvr
