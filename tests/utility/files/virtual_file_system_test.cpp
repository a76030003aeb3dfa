#include "utility/files/virtual_file_system.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/data_tree.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/reference_file_system.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using test::DataTree;
using test::read_all;

// Files in memory under their normalised names; each open is counted.
class MemoryFileSystem : public FileSystem {
public:
    explicit MemoryFileSystem(std::map<std::string, std::string> files, bool read_only = false)
        : files_(std::move(files)), read_only_(read_only) {}

    bool exists(const std::string& path) override { return files_.count(path) != 0; }
    std::string locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) override {
        if (offset != nullptr) *offset = 1;
        if (size != nullptr) *size = 2;
        return "mem:" + path;
    }
    std::string system_path(const std::string& path) override { return "mem:" + path; }
    std::string full_path(const std::string& path) override { return "full:" + path; }
    Archive open(const std::string& path, const std::string& mode) override {
        opened.push_back(path + "|" + mode);
        auto* store = new MemoryDataStore;
        const std::string& bytes = files_[path];
        store->write(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return Archive(path, store, 0, static_cast<std::int64_t>(bytes.size()), false);
    }
    bool make_dir(const std::string& path) override {
        opened.push_back("mkdir " + path);
        return true;
    }
    bool remove(const std::string& path) override { return files_.erase(path) != 0; }
    void list(std::vector<std::string>& names, const std::string& directory, const std::string&,
              bool) override {
        const std::string folder = directory.empty() ? directory : directory + "\\";
        for (const auto& [path, bytes] : files_) {
            if (path.rfind(folder, 0) == 0 && path.find('\\', folder.size()) == std::string::npos) {
                names.push_back(listed_upper ? "X.XML" : path.substr(folder.size()));
            }
        }
    }
    bool in_bundle(const std::string& path) override { return claimed.count(path) != 0; }
    bool is_read_only() override { return read_only_; }
    std::uint64_t modification_time(const std::string& path) override { return exists(path) ? 42 : 0; }

    std::vector<std::string> opened;
    std::set<std::string> claimed;
    bool listed_upper = false;

private:
    std::map<std::string, std::string> files_;
    bool read_only_;
};

class VirtualFileSystemTest : public ::testing::Test {
protected:
    VirtualFileSystem files;
    MemoryFileSystem a{{{"both.xml", "from a"}, {"only_a.xml", "a"}, {"claimed.xml", "a"}}};
    MemoryFileSystem b{{{"both.xml", "from b"}}, true};
};

TEST_F(VirtualFileSystemTest, LastMountedIsAskedFirst) {
    const std::int32_t first = files.mount("/", &a, false);
    const std::int32_t second = files.mount("/", &b, false);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(read_all(files.open("Both.XML", "r")), "from b");
    EXPECT_EQ(read_all(files.open("/only_a.xml", "r")), "a");
    EXPECT_EQ(files.modification_time("both.xml"), 42u);
    // A claim of the later file system hides the earlier one's file.
    b.claimed.insert("claimed.xml");
    EXPECT_FALSE(files.exists("claimed.xml"));
    EXPECT_EQ(files.open("claimed.xml", "r").store(), nullptr);
    EXPECT_EQ(files.system_path("claimed.xml"), "claimed.xml");
    files.unmount(second);
    EXPECT_EQ(read_all(files.open("both.xml", "r")), "from a");
    files.unmount(12345);  // no such mount: nothing happens
    EXPECT_EQ(files.mounts().size(), 1u);
}

TEST_F(VirtualFileSystemTest, MountPointsCoverTheirPathsAndThemselves) {
    files.mount("/data/", &a, false);
    std::vector<VirtualFileSystem::Candidate> candidates;
    ASSERT_TRUE(files.resolve("Data/x.xml", candidates));
    EXPECT_EQ(candidates[0].path, "x.xml");
    ASSERT_TRUE(files.resolve("/DATA", candidates));
    EXPECT_EQ(candidates[0].path, "");
    EXPECT_FALSE(files.resolve("/database/x.xml", candidates));
    EXPECT_TRUE(candidates.empty());
    EXPECT_FALSE(files.resolve("x.xml", candidates));
}

TEST_F(VirtualFileSystemTest, ReadsGoToTheOwnerAndWritesToTheFirstWritable) {
    files.mount("/", &a, false);
    files.mount("/", &b, false);  // read-only, asked first
    files.open("both.xml", "r");
    EXPECT_EQ(b.opened, (std::vector<std::string>{"both.xml|r"}));
    for (const char* mode : {"w", "a", "r+"}) files.open("both.xml", mode);
    EXPECT_EQ(a.opened, (std::vector<std::string>{"both.xml|w", "both.xml|a", "both.xml|r+"}));
    EXPECT_TRUE(files.make_dir("new"));
    EXPECT_EQ(a.opened.back(), "mkdir new");
    EXPECT_TRUE(files.remove("both.xml"));
    EXPECT_FALSE(a.exists("both.xml"));
    EXPECT_TRUE(b.exists("both.xml"));
}

TEST_F(VirtualFileSystemTest, MissingPathsAnswerQuietly) {
    files.mount("/", &a, false);
    std::uint64_t offset = 7;
    std::int64_t size = 7;
    EXPECT_EQ(files.locate("Missing/File.XML", &offset, &size), "Missing/File.XML");
    EXPECT_EQ(offset, 7u);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(files.locate("only_a.xml", &offset, &size), "mem:only_a.xml");
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(files.full_path("Missing.xml"), "Missing.xml");
    EXPECT_EQ(files.full_path("only_a.xml"), "full:only_a.xml");
    EXPECT_EQ(files.modification_time("missing.xml"), 0u);
    EXPECT_FALSE(files.is_dir("missing"));
    EXPECT_EQ(files.open("missing.xml", "r").store(), nullptr);
}

TEST_F(VirtualFileSystemTest, ListsEachNormalisedNameOnce) {
    a.listed_upper = true;
    MemoryFileSystem c{{{"x.xml", ""}}};
    files.mount("/", &a, false);
    files.mount("/", &c, false);
    std::vector<std::string> names;
    files.list(names, "/", "*", false);
    EXPECT_EQ(names, (std::vector<std::string>{"x.xml"}));
}

TEST_F(VirtualFileSystemTest, GlobalAccessGoesToTheOneInstance) {
    files.mount("/", &a, false);
    EXPECT_EQ(&VirtualFileSystem::instance(), &files);
    EXPECT_EQ(read_all(VirtualFileSystem::open_file("only_a.xml", "r")), "a");
    EXPECT_EQ(VirtualFileSystem::file_modification_time("only_a.xml"), 42u);
    EXPECT_EQ(VirtualFileSystem::file_full_path("only_a.xml"), "full:only_a.xml");
    EXPECT_EQ(VirtualFileSystem::file_system_path("only_a.xml"), "mem:only_a.xml");
    std::vector<std::string> names;
    VirtualFileSystem::list_files(names, "", "*", false);
    EXPECT_EQ(names.size(), 3u);
}

TEST(VirtualFileSystemDeathTest, OneInstanceAtATime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(VirtualFileSystem::instance(), "No virtual file system exists");
    VirtualFileSystem files;
    EXPECT_DEATH(VirtualFileSystem second, "second instance");
}

TEST_F(VirtualFileSystemTest, ReferencesForwardUnderTheirPrefix) {
    MemoryFileSystem local{{{"local\\english\\a.xml", "english"}, {"local\\english\\levels\\l.xml", ""}}};
    files.mount("/", &local, false);
    VFSReferenceFileSystem reference(&files, "\\local\\english");
    EXPECT_EQ(reference.prefix(), "\\local\\english\\");
    VFSReferenceFileSystem normalised(&files, "local\\english");
    EXPECT_TRUE(normalised.exists("a.xml"));
    EXPECT_EQ(read_all(normalised.open("a.xml", "r")), "english");
    std::vector<std::string> names;
    normalised.list(names, "Levels/", "*", false);
    EXPECT_EQ(names, (std::vector<std::string>{"l.xml"}));
    EXPECT_FALSE(normalised.in_bundle("a.xml"));
    EXPECT_TRUE(normalised.is_read_only());
    VFSReferenceFileSystem empty(&files, "");
    EXPECT_TRUE(empty.exists("local\\english\\a.xml"));
}

TEST_F(VirtualFileSystemTest, ReferenceCyclesEndWithAnError) {
    files.mount("/", &a, false);
    files.mount_reference("/data/", "\\data\\sub");  // leads into itself
    EXPECT_THROW(files.exists("/data/x.xml"), ErrorWithCStack);
    files.mount_reference("/one/", "/two/");
    files.mount_reference("/two/", "/one/");
    try {
        files.open("one/x.xml", "r");
        FAIL() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_EQ(
            std::string(error.what()).rfind("[VirtualFileSystem] Reference mounts nest too deep at ", 0), 0u)
            << error.what();
    }
    // The depth count is back to zero: finite references still work.
    files.mount_reference("/alias/", "/");
    EXPECT_TRUE(files.exists("/alias/only_a.xml"));
}

TEST(AccessLog, WritesOneEscapedLinePerOpen) {
    DataTree data;
    data.write("Data/Units/a.xml", "");
    VirtualFileSystem files;
    DiskFileSystemWithFileTree disk(data.root());
    files.mount("/", &disk, false);
    files.set_access_logging(true);
    files.set_bundle_name("Levels\\Town");
    EXPECT_EQ(files.bundle_name(), "town");
    files.open("Data/Units/A.xml", "rc");
    files.open("data/<odd> & \"quoted\" 'name'.xml", "r");
    files.set_bundles_enabled(false);
    files.open("Data/Units/A.xml", "r");  // not logged
    files.set_bundles_enabled(true);
    files.set_access_logging(false);
    const std::string expected =
        "   <open path=\"data\\units\\a.xml\" flags=\"rc\" />\n"
        "   <open path=\"data\\&lt;odd&gt; &amp; &quot;quoted&quot; &apos;name&apos;.xml\" flags=\"r\" />\n";
    EXPECT_EQ(data.read("bundles/town.xml"), expected);

    // Appended to across runs, never emptied.
    files.set_access_logging(true);
    files.open("x\ty", "w+");
    files.set_access_logging(false);
    EXPECT_EQ(data.read("bundles/town.xml"), expected + "   <open path=\"x&#9;y\" flags=\"w+\" />\n");
}

TEST(AccessLog, GoesBesideTheBundlesWhateverTheCaseOfTheirFolder) {
    DataTree data;
    data.directory("Bundles");
    VirtualFileSystem files;
    DiskFileSystemWithFileTree disk(data.root());
    files.mount("/", &disk, false);
    files.set_access_logging(true);
    files.open("a.xml", "r");
    files.set_bundle_name("second");  // reopens under the new name
    files.open("b.xml", "r");
    files.set_access_logging(false);
    EXPECT_EQ(data.read("Bundles/script_not_set.xml"), "   <open path=\"a.xml\" flags=\"r\" />\n");
    EXPECT_EQ(data.read("Bundles/second.xml"), "   <open path=\"b.xml\" flags=\"r\" />\n");
}

}  // namespace
}  // namespace kvr
