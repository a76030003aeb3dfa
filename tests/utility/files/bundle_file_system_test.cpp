#include "utility/files/bundle_file_system.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/bundle_writer.h"
#include "support/data_tree.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {
namespace {

using test::BundleWriter;
using test::DataTree;
using test::place;
using test::read_all;

// The data folder with its bundle file system mounted as the start-up does.
class BundleTest : public ::testing::Test {
protected:
    BundleTest() {
        files.mount("/", &disk, false);
        files.mount("/", &bundles, false);
    }

    void add_bundle(const std::string& name, const std::string& bytes) {
        data.write("bundles/" + name + ".bundle", bytes);
        disk.rebuild();
    }

    // The Part's example: data/a.xml at offset 100, 10 bytes.
    static std::string example(std::int32_t version) {
        std::string bytes = BundleWriter(version).directory("data").file("a.xml", 100, 10).end().finish();
        place(bytes, 100, "0123456789");
        return bytes;
    }

    DataTree data;
    VirtualFileSystem files;
    DiskFileSystemWithFileTree disk{data.root()};
    BundleFileSystem bundles{&disk};
};

class BundleVersionTest : public BundleTest, public ::testing::WithParamInterface<std::int32_t> {};

INSTANTIATE_TEST_SUITE_P(Versions, BundleVersionTest, ::testing::Values(1, 2));

TEST_P(BundleVersionTest, ServesItsFilesFromTheirRangeOfTheBundle) {
    add_bundle("town", example(GetParam()));
    ASSERT_TRUE(bundles.open_bundle("Town"));
    EXPECT_EQ(bundles.bundle_path(), "bundles\\town.bundle");
    EXPECT_TRUE(files.exists("Data/A.XML"));
    EXPECT_TRUE(files.is_dir("data"));
    const Archive file = files.open("Data/A.XML", "r");
    EXPECT_EQ(file.size(), 10);
    EXPECT_EQ(file.name(), "data\\a.xml");
    EXPECT_EQ(read_all(file), "0123456789");

    std::uint64_t offset = 0;
    std::int64_t size = 0;
    EXPECT_EQ(files.locate("data/a.xml", &offset, &size), data.root() + "bundles/town.bundle");
    EXPECT_EQ(offset, 100u);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(files.system_path("data\\a.xml"), "bundle_data\\a.xml");
    EXPECT_EQ(files.full_path("data\\a.xml"), "data\\a.xml");
    EXPECT_EQ(files.modification_time("data\\a.xml"), disk.modification_time("bundles\\town.bundle"));
    EXPECT_NE(files.modification_time("data\\a.xml"), 0u);
}

TEST_F(BundleTest, EntriesHideAndServeAsTheirFlagsAndSizesSay) {
    data.write("Data/Hidden.xml", "loose");
    data.write("Data/Gone/x.xml", "loose");
    data.write("Data/Empty.xml", "loose empty");
    data.write("Data/Both.xml", "loose both");
    std::string bytes = BundleWriter()
                            .directory("data")
                            .file("hidden.xml", 200, 5, false)
                            .directory("gone", false)
                            .end()
                            .file("empty.xml", 200, 0)
                            .file("both.xml", 200, 7)
                            .end()
                            .finish();
    place(bytes, 200, "bundled");
    add_bundle("level", bytes);
    ASSERT_TRUE(bundles.open_bundle("level"));

    // An absent entry hides the loose file, also below an absent directory.
    for (const char* path : {"data/hidden.xml", "data/gone/x.xml"}) {
        EXPECT_FALSE(files.exists(path)) << path;
        EXPECT_TRUE(bundles.in_bundle(path)) << path;
        EXPECT_EQ(files.open(path, "r").store(), nullptr) << path;
    }
    // An entry of 0 bytes exists but the loose file is read.
    EXPECT_TRUE(bundles.exists("data\\empty.xml"));
    EXPECT_EQ(read_all(files.open("data/empty.xml", "r")), "loose empty");

    // open and locate agree: what a reader takes from the located range is
    // what open serves, whether the bundle or the loose file holds it.
    for (const char* path : {"data\\both.xml", "data\\empty.xml"}) {
        std::uint64_t offset = 0;
        std::int64_t size = 0;
        const std::string located = files.locate(path, &offset, &size);
        std::string bytes_at = DataTree::read_file(located).substr(offset);
        if (size >= 0) bytes_at.resize(static_cast<std::size_t>(size));
        EXPECT_EQ(bytes_at, read_all(files.open(path, "r"))) << path;
    }
    EXPECT_EQ(read_all(files.open("data/both.xml", "r")), "bundled");

    // Suspended bundles leave the loose files in view.
    files.set_bundles_enabled(false);
    EXPECT_TRUE(files.exists("data/hidden.xml"));
    EXPECT_EQ(read_all(files.open("data/both.xml", "r")), "loose both");
    files.set_bundles_enabled(true);

    // Writes never go to the bundle.
    EXPECT_EQ(bundles.open("data\\both.xml", "w").store(), nullptr);
    EXPECT_FALSE(bundles.make_dir("x"));
    EXPECT_FALSE(bundles.remove("data\\both.xml"));
}

TEST_F(BundleTest, FirstOfTwoNamesCountsAndUnknownRecordsAreSkipped) {
    std::string bytes = BundleWriter()
                            .file("dup.xml", 300, 5)
                            .raw("\x07\x09")
                            .file("dup.xml", 305, 6)
                            .directory("d")
                            .file("one.xml", 300, 5)
                            .end()
                            .directory("d")
                            .file("two.xml", 305, 6)
                            .end()
                            .finish();
    place(bytes, 300, "firstsecond");
    add_bundle("dups", bytes);
    ASSERT_TRUE(bundles.open_bundle("dups"));
    EXPECT_EQ(read_all(files.open("dup.xml", "r")), "first");
    EXPECT_TRUE(files.exists("d\\one.xml"));
    EXPECT_FALSE(files.exists("d\\two.xml"));
}

TEST_F(BundleTest, AnotherVersionHoldsAnEmptyTree) {
    std::string bytes = BundleWriter(2).file("a.xml", 100, 1).finish();
    bytes[4] = 3;
    add_bundle("three", bytes);
    EXPECT_TRUE(bundles.open_bundle("three"));
    EXPECT_TRUE(bundles.loaded());
    EXPECT_FALSE(bundles.in_bundle("a.xml"));
    EXPECT_FALSE(files.exists("a.xml"));
}

TEST_F(BundleTest, FallsBackToTheQuickBundle) {
    add_bundle("quick", example(2));
    EXPECT_TRUE(bundles.open_bundle("levels\\Town.xml"));
    EXPECT_EQ(bundles.bundle_name(), "town.xml");
    EXPECT_EQ(bundles.bundle_path(), "bundles\\quick.bundle");
    EXPECT_TRUE(files.exists("data\\a.xml"));
    EXPECT_FALSE(bundles.open_bundle("Town.XML")) << "the bundle in use already";

    std::filesystem::remove(data.path("bundles/quick.bundle"));
    disk.rebuild();
    EXPECT_FALSE(bundles.open_bundle("elsewhere"));
    EXPECT_FALSE(bundles.loaded());
    EXPECT_FALSE(files.exists("data\\a.xml"));
}

TEST_F(BundleTest, DamagedBundlesLeaveTheBundleInUseServing) {
    add_bundle("init", BundleWriter().directory("data").file("old.xml", 0, 4).end().finish());
    ASSERT_TRUE(bundles.open_bundle("init"));
    for (const std::int32_t version : {1, 2}) {
        const std::string whole = BundleWriter(version)
                                      .directory("data")
                                      .file("a.xml", 1000, 3)
                                      .directory("deeper")
                                      .file("b.xml", 1003, 4, false)
                                      .end()
                                      .end()
                                      .file("top.xml", 1007, 1)
                                      .finish();
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "version " << version << " cut at " << cut);
            add_bundle("town", whole.substr(0, cut));
            try {
                bundles.open_bundle("town");
                ADD_FAILURE() << "no error";
            } catch (const std::range_error& error) {
                EXPECT_EQ(std::string(error.what())
                              .rfind("[BundleFileSystem] Damaged bundle bundles\\town.bundle: ", 0),
                          0u)
                    << error.what();
            }
            EXPECT_EQ(bundles.bundle_name(), "init");
            EXPECT_TRUE(files.exists("data\\old.xml"));
            EXPECT_FALSE(files.exists("data\\a.xml"));
        }
        // Mended, the same switch goes through.
        std::string mended = whole;
        place(mended, 1000, "abcdefgh");
        add_bundle("town", mended);
        ASSERT_TRUE(bundles.open_bundle("town"));
        EXPECT_EQ(read_all(files.open("data\\a.xml", "r")), "abc");
        EXPECT_FALSE(files.exists("data\\old.xml"));
        ASSERT_TRUE(bundles.open_bundle("init"));
    }
}

// A tree whole in itself whose file entries point past the bundle's bytes (or
// before them) is as damaged as a cut one: refused at the switch, not at
// some later open of the file.
TEST_F(BundleTest, EntriesOutsideTheBundleAreDamage) {
    add_bundle("init", BundleWriter().directory("data").file("old.xml", 0, 4).end().finish());
    ASSERT_TRUE(bundles.open_bundle("init"));
    struct Case {
        std::int32_t version;
        std::uint64_t offset;
        std::uint32_t size;
    };
    for (const Case& c : {Case{1, 1000, 8}, Case{2, 1000, 5}, Case{2, 1004, 1}, Case{2, std::uint64_t(-8), 8},
                          Case{2, 0x7FFF'FFFF'FFFF'FFFF, 2}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " offset " << c.offset);
        std::string bytes =
            BundleWriter(c.version).directory("data").file("a.xml", c.offset, c.size).end().finish();
        place(bytes, 1000, "abcd");
        add_bundle("town", bytes);
        try {
            bundles.open_bundle("town");
            ADD_FAILURE() << "no error";
        } catch (const std::range_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "[BundleFileSystem] Damaged bundle bundles\\town.bundle: the file "
                      "data\\a.xml lies outside the bundle's 1004 bytes");
        }
        EXPECT_EQ(bundles.bundle_name(), "init");
        EXPECT_TRUE(files.exists("data\\old.xml"));
    }
    // Entries the bundle never serves (absent, or empty) are not looked at.
    std::string bytes =
        BundleWriter().directory("data").file("a.xml", 5000, 8, false).file("b.xml", 5000, 0).end().finish();
    add_bundle("town", bytes);
    EXPECT_TRUE(bundles.open_bundle("town"));
}

TEST_F(BundleTest, NestingIsBounded) {
    const auto nested = [](int depth) {
        BundleWriter writer;
        for (int i = 0; i < depth; ++i) writer.directory("d");
        writer.file("deep.xml", 0, 1);
        for (int i = 0; i < depth; ++i) writer.end();
        return writer.finish();
    };
    add_bundle("deep", nested(BundleIndex::max_depth));
    EXPECT_TRUE(bundles.open_bundle("deep"));
    add_bundle("deeper", nested(BundleIndex::max_depth + 1));
    try {
        bundles.open_bundle("deeper");
        ADD_FAILURE() << "no error";
    } catch (const std::range_error& error) {
        EXPECT_NE(std::string(error.what()).find("nest deeper than"), std::string::npos) << error.what();
    }
    EXPECT_EQ(bundles.bundle_name(), "deep");
}

TEST_F(BundleTest, ListsPresentChildrenGroupedByPattern) {
    add_bundle("images", BundleWriter()
                             .directory("img")
                             .file("b.dds", 0, 1)
                             .file("a.tga", 0, 1)
                             .file("c.tga", 0, 1)
                             .file("z.tga", 0, 1, false)
                             .directory("sub")
                             .end()
                             .end()
                             .finish());
    ASSERT_TRUE(bundles.open_bundle("images"));
    std::vector<std::string> names;
    bundles.list(names, "IMG", "*.tga;*.dds", false);
    EXPECT_EQ(names, (std::vector<std::string>{"a.tga", "c.tga", "b.dds"}));
    names.clear();
    bundles.list(names, "img", "*", true);
    EXPECT_EQ(names, (std::vector<std::string>{"sub"}));
    names.clear();
    bundles.list(names, "", "*", true);  // the root has no entry, but children
    EXPECT_EQ(names, (std::vector<std::string>{"img"}));
    files.set_bundles_enabled(false);
    names.clear();
    bundles.list(names, "img", "*", false);
    EXPECT_TRUE(names.empty());
}

TEST(BundleMatchPattern, Wildcards) {
    EXPECT_TRUE(BundleFileSystem::match_pattern("ab", "a*b"));
    EXPECT_TRUE(BundleFileSystem::match_pattern("axxb", "a*b"));
    EXPECT_TRUE(BundleFileSystem::match_pattern("ab", "?b"));
    EXPECT_FALSE(BundleFileSystem::match_pattern("b", "?b"));
    EXPECT_TRUE(BundleFileSystem::match_pattern("noext", "*.*"));
    EXPECT_FALSE(BundleFileSystem::match_pattern("A.TGA", "*.tga"));
    EXPECT_TRUE(BundleFileSystem::match_pattern("", ""));
}

TEST(BundleIndex, WritesWhatItReadsInBothVersions) {
    for (const std::int32_t version : {1, 2}) {
        // In name order, as the index writes.
        std::string bytes = BundleWriter(version)
                                .file("b.xml", 30, 2, false)
                                .directory("data")
                                .file("a.xml", 10, 3)
                                .directory("gone", false)
                                .file("x.xml", 20, 1)
                                .end()
                                .end()
                                .finish();
        BundleIndex index;
        index.load(Archive("original", new ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                           static_cast<std::int64_t>(bytes.size()), false));
        EXPECT_EQ(index.header().version, version);
        auto* written = new MemoryDataStore;
        Archive out("written", written, 0, 0, true);
        out.checked_write(&index.header(), sizeof(BundleIndex::Header));
        index.write_directory(out, index.root(), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(written->data()), written->size()), bytes);

        // A base moves every file offset.
        BundleIndex moved;
        Archive shifted("shifted", new MemoryDataStore, 0, 0, true);
        shifted.checked_write(&index.header(), sizeof(BundleIndex::Header));
        index.write_directory(shifted, index.root(), 1000);
        moved.load(shifted);
        std::uint64_t offset = 0;
        EXPECT_TRUE(moved.entry_range("data\\a.xml", &offset, nullptr));
        EXPECT_EQ(offset, 1010u);
    }
    BundleIndex index;
    index.header().version = 1;
    index.root()["far.xml"].offset = std::int64_t{0xFFFF'FFFF};
    Archive out("out", new MemoryDataStore, 0, 0, true);
    EXPECT_THROW(index.write_directory(out, index.root(), 0), std::range_error);
}

}  // namespace
}  // namespace kvr
