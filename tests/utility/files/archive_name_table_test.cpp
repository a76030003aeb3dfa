#include "utility/files/archive_name_table.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/data_tree.h"
#include "utility/files/Archive.h"

namespace kvr {
namespace {

Archive memory_archive() { return Archive("table", new MemoryDataStore, 0, 0, true); }

TEST(ArchiveNameTable, EachTextOnceAtItsFirstIndex) {
    ArchiveNameTable table(4);
    EXPECT_EQ(table.add_name("b"), 0u);
    EXPECT_EQ(table.add_id(script::idstring("a")), 1u);
    EXPECT_EQ(table.add_name("b"), 0u);
    EXPECT_EQ(table.add_name("a"), 1u);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.id_at(1), script::idstring("a"));
    EXPECT_EQ(table.text(0), "b");
    EXPECT_EQ(table.id_at(0), script::idstring("b"));
    EXPECT_EQ(table.find("a"), 1);
    EXPECT_EQ(table.find("c"), -1);

    Archive archive = memory_archive();
    table.write(archive);
    EXPECT_EQ(test::read_all(archive), std::string("\x02\0\0\0b\0a\0", 8));
    ArchiveNameTable read(4);
    archive.set_position(0, 0);
    read.read(archive);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.text(0), "b");
    EXPECT_EQ(read.id_at(1), script::idstring("a"));
    // Read texts are not mapped.
    EXPECT_EQ(read.find("a"), -1);
}

// A table takes the memory the last ended table left: it must start empty,
// also when that table had grown, and a table alive beside it is untouched.
TEST(ArchiveNameTable, ATableAfterAnEndedOneStartsEmpty) {
    ArchiveNameTable kept(2);
    kept.add_name("kept");
    for (int round = 0; round < 2; ++round) {
        {
            ArchiveNameTable first(2);
            first.reserve(300);
            for (int n = 0; n < 300; ++n) first.add_name("name" + std::to_string(n));
        }
        ArchiveNameTable second(2);
        EXPECT_EQ(second.size(), 0u);
        EXPECT_EQ(second.find("name7"), -1);
        EXPECT_EQ(second.add_name("other"), 0u);
        EXPECT_EQ(second.add_name("name7"), 1u);
        EXPECT_EQ(second.find("other"), 0);
    }
    EXPECT_EQ(kept.find("kept"), 0);
    EXPECT_EQ(kept.size(), 1u);
}

// Ids are found by number and texts by hash: a text and an id of the same
// name share one entry whichever came first, also in the tables that follow
// (which reuse the id array) and in a table alive beside them.
TEST(ArchiveNameTable, TextsAndIdsOfOneNameShareAnEntry) {
    using script::idstring;
    ArchiveNameTable beside(2);
    EXPECT_EQ(beside.add_id(idstring("shared one")), 0u);
    for (int round = 0; round < 3; ++round) {
        ArchiveNameTable table(2);
        EXPECT_EQ(table.add_id(idstring("shared one")), 0u) << round;
        EXPECT_EQ(table.add_name("shared two"), 1u);
        EXPECT_EQ(table.add_name("shared one"), 0u);
        EXPECT_EQ(table.add_id(idstring("shared two")), 1u);
        EXPECT_EQ(table.id_at(1), idstring("shared two"));
        EXPECT_EQ(table.add_id(idstring("shared three")), 2u);
        EXPECT_EQ(table.find("shared three"), 2);
        EXPECT_EQ(table.add_name("shared three"), 2u);
        // A text interned after it was added is still that entry.
        const std::string late = "shared late " + std::to_string(round);
        EXPECT_EQ(table.add_name(late), 3u);
        EXPECT_EQ(table.add_id(idstring(late)), 3u);
        EXPECT_EQ(table.size(), 4u);
    }
    EXPECT_EQ(beside.add_name("shared one"), 0u);
    EXPECT_EQ(beside.find("shared two"), -1);
    EXPECT_EQ(beside.size(), 1u);
}

TEST(ArchiveNameTable, IndexWidths) {
    struct Case {
        std::int32_t width;
        std::uint32_t index;
        std::string bytes;
        std::uint32_t read_back;
    };
    const Case cases[] = {
        {2, 0x12345678, std::string("\x78\x56", 2), 0x5678},
        {3, 0x00ABCDEF, std::string("\xAB\xEF\xCD", 3), 0xABCDEF},
        {4, 0x12345678, std::string("\x78\x56\x34\x12", 4), 0x12345678},
        {5, 7, std::string(), 0},
    };
    for (const Case& c : cases) {
        const ArchiveNameTable table(c.width);
        Archive archive = memory_archive();
        table.write_index(archive, c.index);
        EXPECT_EQ(test::read_all(archive), c.bytes) << c.width;
        archive.set_position(0, 0);
        EXPECT_EQ(table.read_index(archive), c.read_back) << c.width;
    }
}

TEST(ArchiveNameTable, ACountBeyondTheBytesIsRefused) {
    const std::string bytes("\xFF\xFF\xFF\x7F" "a\0", 6);
    Archive archive("bad", new ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                    static_cast<std::int64_t>(bytes.size()), false);
    ArchiveNameTable table(2);
    EXPECT_THROW(table.read(archive), std::range_error);
    EXPECT_EQ(table.size(), 0u);
}

// The body is read ahead in chunks: texts across chunk ends (one far longer
// than a chunk) come back whole, their ids are the texts' own, and the
// archive stands just after the table for what follows it.
TEST(ArchiveNameTable, AReadTableEndsWhereItsTextsEnd) {
    std::vector<std::string> texts = {"a", std::string(300, 'b'), "", std::string(200'000, 'c')};
    for (int n = 0; n < 500; ++n) texts.push_back("key" + std::to_string(n));
    ArchiveNameTable written(2);
    for (const std::string& text : texts) written.add_name(text);
    Archive archive = memory_archive();
    written.write(archive);
    const std::uint32_t after = 0xA5A5A5A5;
    archive.checked_write(&after, sizeof after);

    archive.set_position(0, 0);
    ArchiveNameTable read(2);
    read.add_name("before");
    read.read(archive);
    ASSERT_EQ(read.size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(read.text(static_cast<std::uint32_t>(i + 1)), texts[i]) << i;
        EXPECT_EQ(read.id_at(static_cast<std::uint32_t>(i + 1)), script::idstring(texts[i])) << i;
    }
    EXPECT_EQ(read.text(0), "before");
    std::uint32_t next = 0;
    ASSERT_EQ(archive.checked_read(&next, sizeof next), sizeof next);
    EXPECT_EQ(next, after);
}

// As the archive's own text reads: a text cut by the archive's end is the
// bytes there, and texts counted after it are empty.
TEST(ArchiveNameTable, ATableCutByTheArchivesEnd) {
    const std::string bytes("\x04\0\0\0" "ab\0cd", 9);
    Archive archive("cut", new ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                    static_cast<std::int64_t>(bytes.size()), false);
    ArchiveNameTable table(2);
    table.read(archive);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table.text(0), "ab");
    EXPECT_EQ(table.text(1), "cd");
    EXPECT_EQ(table.text(2), "");
    EXPECT_EQ(table.text(3), "");
    EXPECT_EQ(table.id_at(1), script::idstring("cd"));
    EXPECT_EQ(archive.position(), static_cast<std::int64_t>(bytes.size()));
}

// Texts of every length up to 20 that differ from a base in one byte (first,
// middle or last), or only by length, or by a zero byte: each keeps its own
// index through a reserve and the growth past it, and is found again.
TEST(ArchiveNameTable, NearlyEqualTextsStayApartThroughGrowth) {
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= 20; ++length) {
        const std::string base(length, 'k');
        texts.push_back(base);
        for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            if (length == 0) break;
            std::string changed = base;
            changed[at] = 'q';
            texts.push_back(changed);
            changed[at] = '\0';
            texts.push_back(changed);
        }
    }
    for (int n = 0; n < 300; ++n) texts.push_back("key" + std::to_string(n));
    ArchiveNameTable table(4);
    table.add_name("first");
    table.reserve(40);
    std::vector<std::uint32_t> indices;
    for (const std::string& text : texts) indices.push_back(table.add_name(text));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(table.add_name(texts[i]), indices[i]) << i;
        EXPECT_EQ(table.find(texts[i]), indices[i]) << i;
        EXPECT_EQ(table.text(indices[i]), texts[i]) << i;
    }
    // The duplicates among them (same text made twice) share an index.
    std::set<std::string> distinct(texts.begin(), texts.end());
    EXPECT_EQ(table.size(), distinct.size() + 1);
    EXPECT_EQ(table.find("first"), 0);
}

}  // namespace
}  // namespace kvr
