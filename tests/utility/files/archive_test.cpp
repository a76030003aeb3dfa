#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "utility/files/Archive.h"
#include "utility/system/error.h"

namespace {

using kvr::MemoryDataStore;

// An archive named "bytes" over a store holding a copy of the bytes,
// bounded unless asked otherwise.
Archive over(std::string_view bytes, bool unbounded = false) {
    auto* store = new MemoryDataStore;
    store->write(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return Archive("bytes", store, 0, static_cast<std::int64_t>(bytes.size()), unbounded);
}

std::string range_error_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::range_error& error) {
        return error.what();
    }
    return "no range_error";
}

TEST(Archive, SetPositionFollowsTheOriginAndTheBounds) {
    const std::string ten = "0123456789";
    struct Case {
        std::int64_t start;
        std::int64_t offset;
        int origin;
        std::int64_t expected;  // -1: refused
    };
    const Case cases[] = {
        {0, 10, 0, 10},  {0, 11, 0, -1},  {0, 3, 2, 7},   {0, 0, 2, 10}, {0, 11, 2, -1},
        {4, 5, 5, 0},    // unknown origin: position 0
        {4, 3, 1, 7},    {4, 7, 1, -1},   {4, -4, 1, 0},  {4, -5, 1, -1}, {0, -1, 0, -1},
        {4, INT64_MAX, 1, -1}, {4, INT64_MIN, 1, -1}, {0, INT64_MIN, 2, -1},
    };
    for (const Case& c : cases) {
        Archive archive = over(ten);
        archive.set_position(c.start, 0);
        if (c.expected < 0) {
            EXPECT_THROW(archive.set_position(c.offset, c.origin), std::range_error) << c.offset << " " << c.origin;
            EXPECT_EQ(archive.position(), c.start) << "a refused seek changes nothing";
        } else {
            archive.set_position(c.offset, c.origin);
            EXPECT_EQ(archive.position(), c.expected) << c.offset << " " << c.origin;
        }
        EXPECT_EQ(archive.size(), 10);
    }
    Archive unbounded = over(ten, true);
    unbounded.set_position(15, 0);
    EXPECT_EQ(unbounded.size(), 15);
    EXPECT_THROW(unbounded.set_position(-16, 1), std::range_error);
}

TEST(Archive, RangeErrorsNameTheArchive) {
    Archive archive = over("0123456789");
    char out[16];
    EXPECT_EQ(range_error_text([&] { archive.set_position(11, 0); }),
              "Archive::set_position() Attempt to seek past end of archive 'bytes'");
    EXPECT_EQ(range_error_text([&] { archive.checked_read(out, 11); }),
              "Archive::checked_read() Attempt to read past end of archive 'bytes'");
    EXPECT_EQ(range_error_text([&] { archive.checked_write(out, 11); }),
              "Archive::checked_write() Attempt to write past end of archive 'bytes'");
    EXPECT_EQ(range_error_text([&] { Archive(archive, 5, 6, false); }), "Attempt to grow archive bytes beyond limits");
    EXPECT_EQ(range_error_text([&] { archive.set_position(-1, 0); }),
              "Archive::set_position() Attempt to seek before beginning of archive 'bytes'");
}

TEST(Archive, CheckedReadStopsAtTheEnd) {
    Archive archive = over("0123456789");
    char out[4] = {};
    archive.set_position(8, 0);
    EXPECT_THROW(archive.checked_read(out, 3), std::range_error);
    EXPECT_EQ(archive.position(), 8);
    EXPECT_EQ(archive.checked_read(out, 2), 2u);
    EXPECT_EQ(std::string(out, 2), "89");
    EXPECT_EQ(archive.checked_read(out, 0), 0u);
    EXPECT_EQ(archive.position(), 10);
}

TEST(Archive, UnboundedArchiveGrowsWithWritesAndSeeks) {
    auto* store = new MemoryDataStore;
    Archive archive("memory", store, 0, 0, true);
    archive.checked_write("abcd", 4);
    archive.set_position(100, 0);
    archive.checked_write("e", 1);
    EXPECT_EQ(archive.size(), 101);
    EXPECT_EQ(archive.position(), 101);
    EXPECT_EQ(store->size(), 101u);
    // A short store delivery is no error for the archive: it counts what came.
    archive.set_position(99, 0);
    char out[8];
    EXPECT_EQ(archive.checked_read(out, 8), 2u);
    EXPECT_EQ(archive.position(), 101);
}

TEST(Archive, SectionsStayInsideABoundedParent) {
    const std::string hundred(100, 'x');
    const Archive bounded = over(hundred);
    const Archive unbounded = over(hundred, true);
    struct Case {
        const Archive* parent;
        std::int64_t offset;
        std::int64_t size;
        bool unbounded;
        bool accepted;
    };
    const Case cases[] = {
        {&bounded, 90, 20, false, false}, {&bounded, 90, 10, false, true}, {&bounded, 0, 100, false, true},
        {&bounded, 0, 10, true, false},   {&bounded, -1, 5, false, false}, {&bounded, 5, -1, false, false},
        {&unbounded, 90, 20, false, true}, {&unbounded, 500, 10, true, true}, {&unbounded, -1, 5, false, false},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            const Archive section(*c.parent, c.offset, c.size, c.unbounded);
            EXPECT_EQ(section.start(), c.offset);
            EXPECT_EQ(section.size(), c.size);
            EXPECT_EQ(section.position(), 0);
            EXPECT_EQ(section.name(), "bytes");
            EXPECT_EQ(section.store(), c.parent->store());
        } else {
            EXPECT_THROW(Archive(*c.parent, c.offset, c.size, c.unbounded), std::range_error)
                << c.offset << " " << c.size;
        }
    }
}

TEST(Archive, SectionReadsAndWritesItsOwnWindow) {
    auto* store = new MemoryDataStore;
    Archive whole("bundle", store, 0, 0, true);
    whole.checked_write("headerBODYtrailer", 17);
    Archive body(whole, 6, 4, false);
    char out[4];
    ASSERT_EQ(body.checked_read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "BODY");
    Archive nested(body, 1, 2, false);
    nested.checked_write("ad", 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store->data()), 17), "headerBadYtrailer");
}

TEST(Archive, ReadStringStopsAtZeroBytesAndTheEnd) {
    Archive archive = over(std::string_view("ab\0cd\0", 6));
    std::string text = "old";
    archive.read_string(text);
    EXPECT_EQ(text, "ab");
    archive.read_string(text);
    EXPECT_EQ(text, "cd");
    EXPECT_EQ(archive.position(), 6);
    archive.read_string(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(archive.position(), 6);

    Archive unterminated = over("no zero byte");
    unterminated.read_string(text);
    EXPECT_EQ(text, "no zero byte");
    EXPECT_EQ(unterminated.position(), unterminated.size());
}

// Two files side by side in one store, the first without its zero byte:
// neither text read may reach into the next file.
TEST(Archive, TextReadsStopAtTheSectionsEnd) {
    const std::string first(700, 'a');  // longer than one read step
    const std::string bundle = first + std::string("next\0\n", 6);
    const Archive whole = over(bundle);
    for (const bool unbounded : {false, true}) {
        Archive section(whole, 0, 700, false);
        if (unbounded) section = Archive(over(bundle, true), 0, 700, true);
        std::string text;
        section.read_string(text);
        EXPECT_EQ(text, first);
        EXPECT_EQ(section.position(), 700);
        section.set_position(0, 0);
        section.read_line(text);
        EXPECT_EQ(text, first);
        EXPECT_EQ(section.position(), 700);
    }
}

TEST(Archive, ReadLineSplitsOnNewlines) {
    Archive archive = over("one\r\ntwo\n\nthree");
    const char* const lines[] = {"one", "two", "", "three", "", ""};
    const std::int64_t positions[] = {5, 9, 10, 15, 15, 15};
    std::string text;
    for (int i = 0; i < 6; ++i) {
        archive.read_line(text);
        EXPECT_EQ(text, lines[i]) << i;
        EXPECT_EQ(archive.position(), positions[i]) << i;
    }
}

TEST(Archive, ReadLineEdgesOfTheReadSteps) {
    struct Case {
        std::string bytes;
        std::string line;
        std::int64_t position;
    };
    const Case cases[] = {
        // "\r" is byte 511, "\n" byte 512: the pair falls into two steps.
        {std::string(511, 'x') + "\r\nrest", std::string(511, 'x'), 513},
        {std::string(512, 'y') + "\nrest", std::string(512, 'y'), 513},
        {std::string(1500, 'z'), std::string(1500, 'z'), 1500},
        {"lone\rcarriage\n", "lone\rcarriage", 14},
        {"ends in\r", "ends in\r", 8},
        {std::string("zero\0after\n", 11), "zero", 5},
    };
    for (const Case& c : cases) {
        Archive archive = over(c.bytes);
        std::string text;
        archive.read_line(text);
        EXPECT_EQ(text, c.line);
        EXPECT_EQ(archive.position(), c.position);
    }
}

TEST(Archive, WritesTextsWithTheirEnds) {
    auto* store = new MemoryDataStore;
    Archive archive("memory", store, 0, 0, true);
    archive.write_string("ab");
    archive.write_line("line");
    archive.write_string("");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store->data()), store->size()),
              std::string("ab\0line\r\n\0", 10));
    EXPECT_EQ(archive.size(), 10);
    archive.set_position(0, 0);
    std::string text;
    archive.read_string(text);
    archive.read_line(text);
    EXPECT_EQ(text, "line");
}

TEST(Archive, FailedOpenArchiveReadsNothingAndRefusesWrites) {
    Archive failed;
    EXPECT_EQ(failed.store(), nullptr);
    EXPECT_TRUE(failed.name().empty());
    EXPECT_TRUE(failed.unbounded());
    char out[4];
    EXPECT_EQ(failed.checked_read(out, 4), 0u);
    EXPECT_EQ(failed.position(), 0);
    std::string text = "old";
    failed.read_string(text);
    EXPECT_EQ(text, "");
    failed.read_line(text);
    EXPECT_EQ(text, "");
    EXPECT_THROW(failed.checked_write("x", 1), kvr::ErrorWithCStack);
    EXPECT_THROW(failed.write_line("x"), kvr::ErrorWithCStack);
    EXPECT_EQ(failed.size(), 0);
}

// A store that counts its deletions.
class CountingStore : public kvr::DataStore {
public:
    explicit CountingStore(std::atomic<int>& deletions) : deletions_(deletions) {}
    ~CountingStore() override { ++deletions_; }
    std::uint32_t write(std::uint64_t, const void*, std::uint32_t count) override { return count; }
    std::uint32_t read(std::uint64_t, void*, std::uint32_t) override { return 0; }

private:
    std::atomic<int>& deletions_;
};

TEST(Archive, AssigningASharerKeepsTheCount) {
    std::atomic<int> deletions{0};
    {
        Archive archive("shared", new CountingStore(deletions), 0, 0, true);
        {
            Archive copy = archive;
            copy.set_position(2, 0);
            Archive& self = archive;
            archive = self;
            archive = copy;  // shares the store: the reference stays as it is
            EXPECT_EQ(archive.position(), 2);
            EXPECT_EQ(archive.store(), copy.store());
        }
        EXPECT_EQ(deletions, 0) << "the copy's end must not delete the store";
        Archive other("other", new CountingStore(deletions), 0, 0, true);
        other = archive;  // lets go of its own store
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(other.name(), "shared");
    }
    EXPECT_EQ(deletions, 2);
}

TEST(Archive, EightThreadsCopyingArchivesDeleteTheStoreOnce) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> deletions{0};
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        {
            const Archive original("shared", new CountingStore(deletions), 0, 0, true);
            for (int t = 0; t < 8; ++t) {
                threads.emplace_back([copy = original, &go]() mutable {
                    while (!go) std::this_thread::yield();
                    std::vector<Archive> copies;
                    for (int i = 0; i < 500; ++i) {
                        copies.push_back(copy);
                        if (i % 3 == 0 && copies.size() > 1) copies.erase(copies.begin());
                        copy = copies.back();
                    }
                });
            }
            go = true;
        }  // the original goes while the threads still copy
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(deletions, 1) << "round " << round;
    }
}

}  // namespace

// Growth zeroes only what a write skips: every byte not written, below the
// end or exposed later by resize, must still read as zero. Freed blocks full
// of 0xee before each step make stale heap bytes likely to show.
TEST(MemoryDataStore, BytesNeverWrittenReadAsZeroThroughGrowth) {
    struct Step {
        std::uint64_t position;
        std::uint32_t count;
    };
    const Step steps[] = {{0, 3}, {20, 4}, {22, 40}, {5, 1}, {200, 0}, {300, 1000}, {1290, 30}};
    MemoryDataStore store;
    std::vector<std::uint8_t> model;
    std::vector<std::vector<std::uint8_t>> freed;
    std::uint8_t next = 1;
    for (const Step& step : steps) {
        freed.emplace_back(2048, 0xee);
        freed.clear();
        std::vector<std::uint8_t> bytes(step.count);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(next++ | 1);
        store.write(step.position, bytes.data(), step.count);
        if (model.size() < step.position + step.count) model.resize(step.position + step.count, 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(step.position));
        ASSERT_EQ(store.size(), model.size()) << step.position;
        EXPECT_EQ(std::vector<std::uint8_t>(store.data(), store.data() + store.size()), model) << step.position;
    }
    const std::uint64_t capacity = store.capacity();
    store.resize(capacity);
    model.resize(capacity, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(store.data(), store.data() + store.size()), model);
}
