#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "utility/system/system_file.h"

namespace kvr::platform {
namespace {

struct AlignedDeleter {
    void operator()(void* block) const { free_aligned(block); }
};
using AlignedBlock = std::unique_ptr<unsigned char, AlignedDeleter>;

AlignedBlock aligned(std::size_t size) { return AlignedBlock(static_cast<unsigned char*>(allocate_aligned(size))); }

std::string text(const unsigned char* bytes, std::uint64_t count) {
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count)};
}

class FileTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FileTest, OpenReportsTheSystemsReason) {
    File file;
    EXPECT_EQ(file.open(dir.file("missing"), file_read, FileCreation::open_existing), ENOENT);
    EXPECT_EQ(file.open(dir.path().string(), file_read, FileCreation::open_existing), EISDIR);
    EXPECT_EQ(file.open(dir.file("x"), file_write, FileCreation::none), EINVAL);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(error_text(ENOENT), "No such file or directory");
}

// A pipe where a data file was (mkfifo in place of a level script) would
// hold an open until a writer came; a device is no data either. Each open
// answers at once, refusing it.
TEST_F(FileTest, PipesAndDevicesAreRefusedAtOnce) {
    const std::string pipe = dir.file("level.tsf");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    FileRoot root;
    ASSERT_EQ(root.open(dir.path().string()), 0);
    struct Case {
        const char* name;
        std::function<int(File&)> open;
    };
    const Case cases[] = {
        {"read", [&](File& file) { return file.open(pipe, file_read, FileCreation::open_existing); }},
        {"write", [&](File& file) { return file.open(pipe, file_write, FileCreation::create_always); }},
        {"direct", [&](File& file) { return file.open_direct(pipe); }},
        {"below a root",
         [&](File& file) {
             return file.open_below(root, "level.tsf", file_read, FileCreation::open_existing);
         }},
        {"device",
         [&](File& file) { return file.open("/dev/null", file_read, FileCreation::open_existing); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done{false};
        int answer = -1;
        File file;
        std::thread opening([&] {
            answer = c.open(file);
            done = true;
        });
        const bool answered = test::wait_until([&] { return done.load(); });
        if (!answered) {
            // The other end lets the open go.
            const int other = ::open(pipe.c_str(), O_RDWR);
            opening.join();
            ::close(other);
        } else {
            opening.join();
        }
        EXPECT_TRUE(answered) << "the open waited for the pipe's other end";
        EXPECT_EQ(answer, not_a_regular_file);
        EXPECT_FALSE(file.is_open());
    }
    EXPECT_EQ(error_text(not_a_regular_file), "not a regular file (a pipe, socket or device)");
    // Opened without waiting, a file's reads and writes wait again as usual.
    File regular;
    ASSERT_EQ(regular.open(dir.file("plain"), file_read | file_write, FileCreation::create_always), 0);
    EXPECT_TRUE(regular.write_at(0, "abc", 3).ok());
}

// The mode the writer makes its new file with: only where nothing is.
TEST_F(FileTest, CreateNewRefusesAFileThatIsThere) {
    File file;
    EXPECT_EQ(file.open(dir.file("new"), file_write, FileCreation::create_new), 0);
    file.close();
    EXPECT_EQ(file.open(dir.file("new"), file_write, FileCreation::create_new), EEXIST);
}

TEST_F(FileTest, ShortReadsStopAtTheEndOfTheFile) {
    const std::string path = dir.write("seven", "1234567");
    File file;
    ASSERT_EQ(file.open(path, file_read, FileCreation::open_existing), 0);
    unsigned char out[16] = {};
    struct Case {
        std::uint64_t offset;
        std::uint64_t count;
        std::uint64_t bytes;
    };
    for (const Case& c : {Case{0, 16, 7}, Case{5, 16, 2}, Case{7, 16, 0}, Case{100, 16, 0}, Case{2, 3, 3}}) {
        const IoResult result = file.read_at(c.offset, out, c.count);
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(result.bytes, c.bytes) << c.offset;
    }
    const IoResult size = file.size();
    EXPECT_EQ(size.bytes, 7u);
}

TEST_F(FileTest, WritesGoWhereTheyAreAsked) {
    const std::string path = dir.file("written");
    File file;
    ASSERT_EQ(file.open(path, file_read | file_write, FileCreation::create_always), 0);
    EXPECT_EQ(file.write_at(3, "def", 3).bytes, 3u);
    EXPECT_EQ(file.write_at(0, "abc", 3).bytes, 3u);
    unsigned char out[6];
    EXPECT_EQ(file.read_at(0, out, 6).bytes, 6u);
    EXPECT_EQ(text(out, 6), "abcdef");
    const IoResult refused = file.write_at(~0ull >> 1, "x", 1);
    EXPECT_FALSE(refused.ok());

    File read_only;
    ASSERT_EQ(read_only.open(path, file_read, FileCreation::open_existing), 0);
    EXPECT_EQ(read_only.write_at(0, "x", 1).error, EBADF);
}

// A direct read of a file whose length is no multiple of the alignment ends
// short at the end of the file, and a refused direct read is redone buffered.
TEST_F(FileTest, DirectReadsEndAtTheFileAndFallBack) {
    std::string bytes(3 * direct_alignment + 123, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const std::string path = dir.write("direct", bytes);
    File file;
    ASSERT_EQ(file.open_direct(path), 0);
    const AlignedBlock block = aligned(4 * direct_alignment);
    const IoResult whole = file.read_at(0, block.get(), 4 * direct_alignment);
    ASSERT_TRUE(whole.ok()) << error_text(whole.error);
    EXPECT_EQ(whole.bytes, bytes.size());
    EXPECT_EQ(text(block.get(), whole.bytes), bytes);

    // An unaligned offset and buffer: disk file systems refuse it directly
    // (tmpfs takes it), and the read is then redone through the page cache.
    const IoResult odd = file.read_at(5, block.get() + 1, 100);
    ASSERT_TRUE(odd.ok()) << error_text(odd.error);
    EXPECT_EQ(text(block.get() + 1, odd.bytes), bytes.substr(5, 100));
    const IoResult again = file.read_at(0, block.get(), 4 * direct_alignment);
    EXPECT_EQ(text(block.get(), again.bytes), bytes);
}

TEST_F(FileTest, BackgroundReadsDeliverTheBytes) {
    std::string bytes(2 * 65536 + 99, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
    const std::string path = dir.write("background", bytes);
    File file;
    ASSERT_EQ(file.open_direct(path), 0);
    const AlignedBlock block = aligned(3 * 65536);
    BackgroundRead read;
    EXPECT_FALSE(read.active());
    ASSERT_EQ(read.start(file, 65536, block.get(), 2 * 65536), 0);
    EXPECT_TRUE(read.active());
    const IoResult tail = read.finish();
    EXPECT_FALSE(read.active());
    ASSERT_TRUE(tail.ok());
    EXPECT_EQ(tail.bytes, 65536u + 99);
    EXPECT_EQ(text(block.get(), tail.bytes), bytes.substr(65536));

    ASSERT_EQ(read.start(file, 0, block.get(), 65536), 0);
    while (read.running()) {
    }
    EXPECT_EQ(read.finish().bytes, 65536u);
    EXPECT_EQ(text(block.get(), 65536), bytes.substr(0, 65536));

    ASSERT_EQ(read.start(file, 0, block.get(), 65536), 0);
    // The destructor waits for a read that is still active.
}

TEST_F(FileTest, ModificationTimesAreTicksSince1601) {
    EXPECT_EQ(filetime_ticks(0, 0), 116'444'736'000'000'000ull);
    EXPECT_EQ(filetime_ticks(1, 250), 116'444'736'010'000'002ull);
    EXPECT_FALSE(modification_time(dir.file("missing")).exists);
    EXPECT_EQ(modification_time(dir.file("missing")).error, 0);
    EXPECT_FALSE(modification_time(dir.file("missing/below")).exists);

    // Between the calendar's time before the write and after it, give or
    // take the file system's coarser clock (a second, in ticks of 100 ns).
    const auto now_ticks = [] {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return filetime_ticks(now / 1'000'000'000, now % 1'000'000'000);
    };
    const std::uint64_t before = now_ticks();
    const FileTime time = modification_time(dir.write("stamped", "x"));
    const std::uint64_t after = now_ticks();
    ASSERT_TRUE(time.exists);
    EXPECT_GE(time.ticks + 10'000'000, before);
    EXPECT_LE(time.ticks, after + 10'000'000);
}

TEST(ModificationTime, SetAndReadBack) {
    const test::TempDir folder;
    const std::string path = folder.write("f.txt", "x");
    const std::uint64_t ticks = filetime_ticks(1'600'000'000, 123'456'700);
    ASSERT_EQ(set_modification_time(path, ticks), 0);
    const FileTime time = modification_time(path);
    EXPECT_TRUE(time.exists);
    EXPECT_EQ(time.ticks, ticks);
    EXPECT_EQ(set_modification_time(folder.file("missing"), ticks), ENOENT);
}

TEST(AlignedBlocks, AreAlignedForDirectReads) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}}) {
        const AlignedBlock block = aligned(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % direct_alignment, 0u);
    }
}

}  // namespace
}  // namespace kvr::platform
