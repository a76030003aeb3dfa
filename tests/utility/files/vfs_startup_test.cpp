// The mount table as the start-up builds it, over a mixed-case data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bundle_writer.h"
#include "support/data_tree.h"
#include "utility/files/bundle_file_system.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {
namespace {

using test::BundleWriter;
using test::DataTree;
using test::read_all;

class StartUpMounts : public ::testing::Test {
protected:
    StartUpMounts() {
        data.write("Data/Units/Tank.XML", "loose tank");
        data.write("Data/Units/Jeep.xml", "loose jeep");
        data.write("Data/Units/Hidden.xml", "loose hidden");
        data.write("Data/Menu.xml", "loose menu");
        data.write("Local/English/Units/Tank.XML", "english tank");
        data.write("Local/English/Menu.xml", "english menu");
        data.write("Local/German/Menu.xml", "german menu");
        std::string bundle = BundleWriter()
                                 .directory("data")
                                 .directory("units")
                                 .file("bundled.xml", 500, 12)
                                 .file("hidden.xml", 0, 0, false)
                                 .file("jeep.xml", 512, 12)
                                 .end()
                                 .end()
                                 .finish();
        test::place(bundle, 500, "only bundledbundled jeep");
        data.write("Bundles/Init_Game.bundle", bundle);

        // In the start-up's order: the data folder, the bundles, then the
        // default language and the current one over "/data/".
        disk = std::make_unique<DiskFileSystemWithFileTree>(data.root());
        bundles = std::make_unique<BundleFileSystem>(disk.get());
        files.mount("/", disk.get(), false);
        files.mount("/", bundles.get(), false);
        files.set_access_logging(false);
        files.mount_reference("/data/", "\\local\\english");
        files.mount_reference("/data/", "\\local\\german");
        files.set_bundle_name("init_game");
        EXPECT_TRUE(bundles->open_bundle("init_game"));
    }

    DataTree data;
    VirtualFileSystem files;
    std::unique_ptr<DiskFileSystemWithFileTree> disk;
    std::unique_ptr<BundleFileSystem> bundles;
};

TEST_F(StartUpMounts, LastMountedAnswersFirst) {
    struct Case {
        const char* path;
        const char* bytes;  // null: missing
    };
    for (const Case& c :
         {Case{"/Data/Menu.xml", "german menu"}, Case{"\\data\\units\\tank.xml", "english tank"},
          Case{"data/units/JEEP.xml", "bundled jeep"}, Case{"data/units/bundled.xml", "only bundled"},
          Case{"data/units/hidden.xml", nullptr}, Case{"local/english/menu.xml", "english menu"}}) {
        SCOPED_TRACE(c.path);
        const Archive file = files.open(c.path, "r");
        if (c.bytes == nullptr) {
            EXPECT_FALSE(files.exists(c.path));
            EXPECT_EQ(file.store(), nullptr);
        } else {
            EXPECT_TRUE(files.exists(c.path));
            EXPECT_EQ(read_all(file), c.bytes);
        }
    }
    EXPECT_EQ(files.system_path("/data/menu.xml"), data.root() + "Local/German/Menu.xml");
    std::uint64_t offset = 0;
    std::int64_t size = 0;
    EXPECT_EQ(files.locate("data/units/jeep.xml", &offset, &size), data.root() + "Bundles/Init_Game.bundle");
    EXPECT_EQ(offset, 512u);
    EXPECT_EQ(size, 12);
}

TEST_F(StartUpMounts, ListsEveryLayerOnceInLowerCase) {
    std::vector<std::string> names;
    files.list(names, "DATA/UNITS/", "*.*", false);
    EXPECT_EQ(names, (std::vector<std::string>{"tank.xml", "bundled.xml", "jeep.xml", "hidden.xml"}));
    names.clear();
    files.list(names, "/", "*.*", true);
    EXPECT_EQ(names, (std::vector<std::string>{"data", "bundles", "local"}));
}

TEST_F(StartUpMounts, WritesLandInTheDataFolderUnderItsRealNames) {
    Archive written = files.open("/data/units/new.xml", "w");
    ASSERT_NE(written.store(), nullptr);
    written.write_line("made");
    written = Archive();
    EXPECT_EQ(data.read("Data/Units/new.xml"), "made\r\n");
    EXPECT_FALSE(std::filesystem::exists(data.path("Local/German/Units/new.xml")));
    EXPECT_TRUE(files.exists("data/units/new.xml"));
    EXPECT_TRUE(files.make_dir("/Data/Saves"));
    EXPECT_TRUE(std::filesystem::is_directory(data.path("Data/saves")));
    EXPECT_TRUE(files.remove("data/units/new.xml"));
    EXPECT_FALSE(files.exists("data/units/new.xml"));
    // Paths out of the data folder go nowhere.
    EXPECT_FALSE(files.exists("/../Data Root/Data/Menu.xml"));
    EXPECT_THROW(files.open("..\\escape.xml", "w"), DiskError);
    EXPECT_FALSE(files.exists("/etc/passwd"));
}

}  // namespace
}  // namespace kvr
