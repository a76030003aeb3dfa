#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "support/temp_dir.h"
#include "utility/files/Archive.h"

namespace kvr {
namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string disk_error_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const DiskError& error) {
        return error.what();
    }
    return "no DiskError";
}

class FileDataStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FileDataStoreTest, ReadsPastTheEndComeBackShort) {
    const std::string path = dir.write("hundred", std::string(100, 'h'));
    FileDataStore store(path, FileCreation::open_existing, file_read);
    EXPECT_TRUE(store.is_open());
    EXPECT_EQ(store.size(), 100u);
    char out[100];
    EXPECT_EQ(store.read(90, out, 100), 10u);
    EXPECT_EQ(store.read(100, out, 100), 0u);
    EXPECT_EQ(store.read(1'000'000, out, 100), 0u);
}

TEST_F(FileDataStoreTest, DiskErrorsStartWithTheSourceLocation) {
    const std::string missing = dir.file("missing.xml");
    const std::string text = disk_error_text([&] { FileDataStore(missing, FileCreation::open_existing, file_read); });
    const std::regex form("source/utility/Archive\\([0-9]+\\)Cannot open (.*): No such file or directory");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, form)) << text;
    EXPECT_EQ(match[1], missing);

    EXPECT_NE(disk_error_text([&] { FileDataStore(dir.path().string(), FileCreation::open_existing, file_read); })
                  .find("Cannot open " + dir.path().string() + ": Is a directory"),
              std::string::npos);
    // A mode without a creation rule is refused, as the system would.
    EXPECT_NE(disk_error_text([&] { FileDataStore(dir.file("new"), FileCreation::none, file_write); })
                  .find("Cannot open "),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new")));

    const std::string path = dir.write("write-only", "abc");
    FileDataStore write_only(path, FileCreation::open_existing, file_write);
    char out[3];
    EXPECT_TRUE(std::regex_match(disk_error_text([&] { write_only.read(0, out, 3); }),
                                 std::regex("source/utility/Archive\\([0-9]+\\)Cannot read from file .*write-only: .+")));
    FileDataStore read_only(path, FileCreation::open_existing, file_read);
    EXPECT_TRUE(std::regex_match(disk_error_text([&] { read_only.write(0, "x", 1); }),
                                 std::regex("source/utility/Archive\\([0-9]+\\)Cannot write to file .*write-only: .+")));
}

TEST_F(FileDataStoreTest, CreationRules) {
    const std::string path = dir.write("file", "old contents");
    FileDataStore(path, FileCreation::open_always, file_write);
    EXPECT_EQ(contents(path), "old contents");
    FileDataStore(path, FileCreation::create_always, file_write);
    EXPECT_EQ(contents(path), "");
    FileDataStore(dir.file("made"), FileCreation::open_always, file_write);
    EXPECT_TRUE(std::filesystem::exists(dir.file("made")));
}

TEST_F(FileDataStoreTest, WritesAtPositionsAndReportsTheGrowingSize) {
    const std::string path = dir.file("grown");
    FileDataStore store(path, FileCreation::create_always, file_read | file_write);
    EXPECT_EQ(store.write(0, "", 0), 0u);
    EXPECT_EQ(store.size(), 0u) << "a zero-byte write touches nothing";
    EXPECT_EQ(store.write(4, "tail", 4), 4u);
    EXPECT_EQ(store.size(), 8u);
    EXPECT_EQ(store.write(0, "head", 4), 4u);
    char out[8];
    EXPECT_EQ(store.read(0, out, 8), 8u);
    EXPECT_EQ(std::string(out, 8), "headtail");
    EXPECT_EQ(contents(path), "headtail");
}

TEST_F(FileDataStoreTest, ArchiveOverAFileKeepsItsPositionWhenTheStoreFails) {
    const std::string path = dir.write("write-only", "abcdef");
    Archive archive(path, new FileDataStore(path, FileCreation::open_existing, file_write), 0, 6, false);
    archive.set_position(2, 0);
    char out[2];
    EXPECT_THROW(archive.checked_read(out, 2), DiskError);
    EXPECT_EQ(archive.position(), 2);
    std::string text;
    EXPECT_THROW(archive.read_line(text), DiskError);
    EXPECT_EQ(archive.position(), 2);
}

}  // namespace
}  // namespace kvr
