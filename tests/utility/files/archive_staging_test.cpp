#include "utility/files/archive_staging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "utility/files/Archive.h"

namespace kvr {
namespace {

std::vector<std::uint8_t> store_bytes(const MemoryDataStore& store) {
    return {store.data(), store.data() + store.size()};
}

// Two blocks staged for an archive: one longer than the first room, then
// one like it. Staged in place at a memory store's end or written through
// the archive elsewhere, the bytes and the position are those of plain
// writes.
TEST(ArchiveWriteBuffer, StagedBlocksLandWhereWritesWouldPutThem) {
    enum class Where { empty_store, store_end, inside_store, section_end };
    for (const Where where : {Where::empty_store, Where::store_end, Where::inside_store, Where::section_end}) {
        auto* store = new MemoryDataStore();
        Archive archive("memory", store, 0, 0, true);
        std::vector<std::uint8_t> expected;
        if (where != Where::empty_store) {
            const std::string head(40, 'h');
            archive.checked_write(head.data(), static_cast<std::uint32_t>(head.size()));
            expected.assign(head.begin(), head.end());
        }
        if (where == Where::inside_store) archive.set_position(10, 0);
        Archive target = where == Where::section_end ? Archive(archive, 40, 0, true) : archive;
        if (where == Where::section_end) expected.resize(40);
        std::size_t at = static_cast<std::size_t>(target.start() + target.position());

        ArchiveWriteBuffer bytes;
        for (const std::uint32_t count : {300u, 290u}) {
            bytes.stage_for(target);
            for (std::uint32_t i = 0; i < count; ++i) bytes.put(i * 7 + count);
            bytes.put_text("end");
            ASSERT_EQ(bytes.size(), count * 4 + 4);
            bytes.write_to(target);
            expected.resize(std::max(expected.size(), at + count * 4 + 4));
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t value = i * 7 + count;
                std::memcpy(expected.data() + at + i * 4, &value, 4);
            }
            std::memcpy(expected.data() + at + count * 4, "end", 4);
            at += count * 4 + 4;
            EXPECT_EQ(static_cast<std::size_t>(target.start() + target.position()), at);
            EXPECT_EQ(bytes.size(), 0u);
        }
        EXPECT_EQ(store_bytes(*store), expected) << static_cast<int>(where);
    }
}

// Bytes staged in place and dropped (a failed block) leave the store as it
// was; moved out of the store, they follow what the archive got meanwhile.
TEST(ArchiveWriteBuffer, InPlaceBytesDroppedOrMovedOut) {
    auto* store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    archive.checked_write("ab", 2);
    ArchiveWriteBuffer bytes;
    bytes.stage_for(archive);
    bytes.put_text("lost");
    bytes.reset(1024);
    EXPECT_EQ(store->size(), 2u);
    EXPECT_EQ(archive.position(), 2);

    bytes.stage_for(archive);
    bytes.put_text("later");
    bytes.leave_store();
    archive.checked_write("cd", 2);
    bytes.write_to(archive);
    const std::vector<std::uint8_t> expected{'a', 'b', 'c', 'd', 'l', 'a', 't', 'e', 'r', 0};
    EXPECT_EQ(store_bytes(*store), expected);
    EXPECT_EQ(archive.position(), 10);
}

}  // namespace
}  // namespace kvr
