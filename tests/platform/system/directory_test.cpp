#include "utility/system/system_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kvr::platform {
namespace {

TEST(Directory, ListsTellsKindsAndNeverFollowsLinksWhenDeleting) {
    test::TempDir dir;
    const std::string root = dir.path().string();
    dir.write("File.txt", "x");
    ASSERT_EQ(make_directory(root + "/Sub"), 0);
    EXPECT_NE(make_directory(root + "/Sub"), 0);
    std::filesystem::create_symlink(root + "/File.txt", root + "/link");

    std::vector<DirectoryItem> items;
    ASSERT_EQ(list_directory(root, items), 0);
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "File.txt");
    EXPECT_EQ(items[0].kind, PathKind::file);
    EXPECT_EQ(items[1].kind, PathKind::directory);
    EXPECT_EQ(items[2].kind, PathKind::symlink);
    EXPECT_TRUE(is_missing_error(list_directory(root + "/missing", items)));

    EXPECT_EQ(link_status(root + "/link").kind, PathKind::symlink);
    EXPECT_EQ(path_status(root + "/link").kind, PathKind::file);
    EXPECT_EQ(path_status(root + "/missing").kind, PathKind::missing);
    EXPECT_EQ(path_status(root + "/missing").error, 0);

    std::string canonical;
    ASSERT_EQ(canonical_path(root + "/Sub/../link", canonical), 0);
    EXPECT_EQ(canonical, std::filesystem::canonical(dir.path()).string() + "/File.txt");
    EXPECT_TRUE(is_missing_error(canonical_path(root + "/missing", canonical)));

    EXPECT_EQ(remove_file(root + "/link"), 0);
    EXPECT_TRUE(std::filesystem::exists(root + "/File.txt"));
    EXPECT_EQ(remove_directory(root + "/Sub"), 0);
    EXPECT_TRUE(is_missing_error(remove_file(root + "/link")));
}

}  // namespace
}  // namespace kvr::platform
