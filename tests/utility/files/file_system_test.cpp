#include <gtest/gtest.h>

#include "utility/files/file_system.h"

namespace kvr {
namespace {

TEST(OpenMode, LettersGiveTheFileArguments) {
    struct Case {
        const char* letters;
        unsigned access;
        FileCreation creation;
        bool unbounded;
        bool is_read;
        bool uses_cache;
    };
    const unsigned rw = file_read | file_write;
    const Case cases[] = {
        {"r", file_read, FileCreation::open_existing, false, true, false},
        {"rb", file_read, FileCreation::open_existing, false, true, false},  // unknown letters do not count
        {"rc", file_read, FileCreation::open_existing, false, true, true},
        {"cr", file_read, FileCreation::open_existing, false, true, true},
        {"w", file_write, FileCreation::create_always, true, false, false},
        {"wc", file_write, FileCreation::create_always, true, false, false},
        {"a", file_write, FileCreation::open_always, true, false, false},
        {"ra", rw, FileCreation::open_existing, true, true, false},
        {"r+", rw, FileCreation::open_existing, true, false, false},
        {"w+", rw, FileCreation::create_always, true, false, false},
        {"+", rw, FileCreation::none, true, false, false},
        {"", 0, FileCreation::none, false, false, false},
    };
    for (const Case& c : cases) {
        const OpenMode mode = OpenMode::parse(c.letters);
        EXPECT_EQ(mode.access(), c.access) << c.letters;
        EXPECT_EQ(mode.creation(), c.creation) << c.letters;
        EXPECT_EQ(mode.unbounded(), c.unbounded) << c.letters;
        EXPECT_EQ(mode.is_read(), c.is_read) << c.letters;
        EXPECT_EQ(mode.uses_cache(), c.uses_cache) << c.letters;
    }
}

// The smallest file system: only the pure operations.
class EmptyFileSystem : public FileSystem {
public:
    bool exists(const std::string&) override { return true; }
    std::string locate(const std::string& path, std::uint64_t*, std::int64_t*) override { return path; }
    std::string system_path(const std::string& path) override { return path; }
    std::string full_path(const std::string& path) override { return path; }
    Archive open(const std::string&, const std::string&) override { return {}; }
    bool make_dir(const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>&, const std::string&, const std::string&, bool) override {}
    std::uint64_t modification_time(const std::string&) override { return 0; }
};

TEST(FileSystem, BaseAnswersFalse) {
    EmptyFileSystem file_system;
    FileSystem& base = file_system;
    EXPECT_TRUE(base.exists("a\\b"));
    EXPECT_FALSE(base.is_dir("a\\b"));
    EXPECT_FALSE(base.is_dir(""));
    EXPECT_FALSE(base.in_bundle("a\\b"));
    EXPECT_FALSE(base.is_read_only());
    EXPECT_EQ(base.open("a", "r").store(), nullptr);
}

}  // namespace
}  // namespace kvr
