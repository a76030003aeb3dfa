#include "utility/files/archive_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "support/record_bytes.h"

namespace kvr {
namespace {

TEST(ArchiveValues, ShortReadsFailAsTheArchivesEnd) {
    // Unbounded: the archive lets the read through and the store runs dry.
    auto* store = new MemoryDataStore;
    const std::uint32_t word = 0x01020304;
    store->write(0, &word, 2);
    Archive unbounded("short.bin", store, 0, 2, true);
    try {
        read_value<std::uint32_t>(unbounded);
        ADD_FAILURE() << "read";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Archive::checked_read() Attempt to read past end of archive 'short.bin'");
    }

    Archive bounded = test::archive_over(test::RecordBytes().u32(7).f32(0.5f));
    EXPECT_EQ(read_value<std::uint32_t>(bounded), 7u);
    EXPECT_EQ(bytes_left(bounded), 4u);
    EXPECT_FLOAT_EQ(read_value<float>(bounded), 0.5f);
    EXPECT_THROW(read_value<std::uint8_t>(bounded), std::range_error);
}

TEST(ArchiveValues, RequireBytesChecksCountsWithoutOverflow) {
    const Archive archive = test::archive_over(std::string(24, 'x'));
    EXPECT_NO_THROW(require_bytes(archive, 2, 12));
    EXPECT_NO_THROW(require_bytes(archive, 0, 12));
    EXPECT_NO_THROW(require_bytes(archive, std::numeric_limits<std::uint64_t>::max(), 0));
    EXPECT_THROW(require_bytes(archive, 3, 12), std::range_error);
    EXPECT_THROW(require_bytes(archive, 0x1555555555555556ull, 12), std::range_error)
        << "the product wraps to 8";
}

}  // namespace
}  // namespace kvr
