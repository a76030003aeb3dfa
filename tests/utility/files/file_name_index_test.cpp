#include "utility/files/file_name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/data_tree.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {
namespace {

using test::DataTree;

class FileNameIndexTest : public ::testing::Test {
protected:
    FileNameIndexTest() {
        for (const char* file :
             {"Data/A/Rock.DDS", "Data/B/rock.tga", "Data/C/stone.mip", "Data/D/stone.dds",
              "Data/E/single.mip", "Data/logo.png", "Data/.dds", "Local/English/Flag.tga"}) {
            data.write(file, "");
        }
        disk = std::make_unique<DiskFileSystemWithFileTree>(data.root());
        files.mount("/", disk.get(), false);
        files.mount_reference("/data/", "\\local\\english");
        index.rebuild();
    }

    DataTree data;
    VirtualFileSystem files;
    std::unique_ptr<DiskFileSystemWithFileTree> disk;
    FileNameIndex& index = FileNameIndex::instance();
};

TEST_F(FileNameIndexTest, PrefersTgaThenDdsThenMipWithinThePreferredFolders) {
    struct Case {
        std::vector<std::string> preferred;
        const char* name;
        const char* path;
    };
    for (const Case& c :
         {Case{{}, "Rock", "/data/b/rock.tga"}, Case{{"data\\a\\"}, "rock", "/data/a/rock.dds"},
          Case{{"data\\z\\", "data\\b\\"}, "rock", "/data/b/rock.tga"}, Case{{"data\\z\\"}, "rock", ""},
          Case{{}, "stone", "/data/d/stone.dds"}, Case{{"data\\a\\"}, "single", "/data/e/single.mip"},
          Case{{}, "logo", ""}, Case{{}, "", "/data/.dds"}, Case{{}, "flag", "/data/flag.tga"},
          Case{{}, "none", ""}}) {
        EXPECT_EQ(index.find(c.preferred, c.name), c.path) << c.name;
    }
    // The localisation folder is seen under "/data/" only.
    EXPECT_EQ(index.entries().count("flag"), 1u);
}

TEST_F(FileNameIndexTest, ReflectsTheLastRebuild) {
    data.write("Data/New/rock.mip", "");
    disk->rebuild();
    EXPECT_EQ(index.entries().count("rock"), 2u);
    index.rebuild();
    EXPECT_EQ(index.entries().count("rock"), 3u);
}

TEST(FileNameIndex, ImageKinds) {
    EXPECT_EQ(FileNameIndex::image_kind("a.tga"), 1);
    EXPECT_EQ(FileNameIndex::image_kind("a.dds"), 2);
    EXPECT_EQ(FileNameIndex::image_kind("a.mip"), 3);
    EXPECT_EQ(FileNameIndex::image_kind(".dds"), 2);
    EXPECT_EQ(FileNameIndex::image_kind("dds"), 0);
    EXPECT_EQ(FileNameIndex::image_kind("a.TGA"), 0);
    EXPECT_EQ(FileNameIndex::image_kind("a.png"), 0);
    EXPECT_EQ(FileNameIndex::image_kind("a_tga"), 0);
}

}  // namespace
}  // namespace kvr
