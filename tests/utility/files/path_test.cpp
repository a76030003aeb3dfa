#include "utility/files/path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvr {
namespace {

TEST(Path, NormalizePath) {
    struct Case {
        std::string path;
        bool trailing, leading;
        std::string expected;
    };
    const Case cases[] = {
        {"Data//Levels/Test/", true, false, "data\\levels\\test\\"},
        {"Data//Levels/Test/", false, false, "data\\levels\\test"},
        {"/a", false, false, "a"},
        {"/a", false, true, "\\a"},
        {"/", false, false, ""},
        {"/", true, false, ""},
        {"/", true, true, "\\"},
        {"/", false, true, ""},
        {"", true, true, ""},
        {"a", true, false, "a\\"},
        {"\\\\//x\\\\Y//", false, true, "\\x\\y"},
        {"//x", false, false, "x"},
        // Only A-Z fold; other bytes and the dot names stay.
        {"\xC4Z/../.\\\xFF", false, false, "\xC4z\\..\\.\\\xFF"},
        {"@[`{", false, false, "@[`{"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_path(c.path, c.trailing, c.leading), c.expected)
            << "'" << c.path << "' trailing " << c.trailing << " leading " << c.leading;
    }
    EXPECT_EQ(normalize_path("\\Context.XML"), "context.xml");
}

// Byte at a time, as normal form is defined: separators become one '\\',
// A-Z fold, a leading and a trailing separator go.
std::string normalized_slowly(const std::string& path) {
    std::string result;
    for (const char c : path) {
        if (c == '/' || c == '\\') {
            if (!result.empty() && result.back() != '\\') result += '\\';
        } else {
            result += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    if (!result.empty() && result.back() == '\\') result.pop_back();
    return result;
}

// The work goes eight bytes at a time: runs of separators, capitals and
// bytes past 0x7F land on every place in and across the words.
TEST(Path, NormalFormAtEveryPlaceInAWord) {
    const char alphabet[] = {'a', 'Z', 'A', 'z', '/', '\\', '.', '@', '[', '\x80', '\xDA', '\0'};
    std::uint32_t state = 1;
    for (int round = 0; round < 20000; ++round) {
        std::string path(static_cast<std::size_t>(round % 27), 'x');
        for (char& c : path) {
            state = state * 1664525u + 1013904223u;
            c = alphabet[(state >> 16) % sizeof alphabet];
        }
        const std::string expected = normalized_slowly(path);
        ASSERT_EQ(normalize_path(path), expected) << testing::PrintToString(path);
        std::string reused = "old contents";
        normalize_path_into(reused, path);
        ASSERT_EQ(reused, expected) << testing::PrintToString(path);
        ASSERT_EQ(is_normalized_path(path), expected == path) << testing::PrintToString(path);
    }
}

TEST(Path, TakingPathsApart) {
    EXPECT_EQ(path_directory("a/b\\c.txt"), "a/b\\");
    EXPECT_EQ(path_file_name("a/b\\c.txt"), "c.txt");
    EXPECT_EQ(path_directory("c.txt"), "c.txt");
    EXPECT_EQ(path_file_name("c.txt"), "c.txt");
    EXPECT_EQ(path_directory("dir/"), "dir/");
    EXPECT_EQ(path_file_name("dir/"), "");

    EXPECT_EQ(join_path("", "x"), "x");
    EXPECT_EQ(join_path("d/", "x"), "d/x");
    EXPECT_EQ(join_path("d\\", "x"), "d\\x");
    EXPECT_EQ(join_path("d", "x"), "d\\x");

    EXPECT_EQ(remove_extension("old.data\\file"), "old");
    EXPECT_EQ(remove_extension("a\\b.tar.gz"), "a\\b.tar");
    EXPECT_EQ(remove_extension("file"), "file");
    EXPECT_EQ(path_extension("file"), "");
    EXPECT_EQ(path_extension("a\\b.tar.gz"), "gz");
    EXPECT_EQ(path_extension("name."), "");
}

TEST(Path, SplitString) {
    struct Case {
        std::string text, separator;
        bool keep_empty;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a,,b,", ",", false, {"a", "b"}},
        {"a,,b,", ",", true, {"a", "", "b", ""}},
        {"", ",", false, {}},
        {"", ",", true, {""}},
        {",", ",", true, {"", ""}},
        {"*.tsf;*.txe", ";", false, {"*.tsf", "*.txe"}},
        {"one||two|three", "||", false, {"one", "two|three"}},
        {"aaa", "aa", true, {"", "a"}},
        // An empty separator does not split.
        {"abc", "", false, {"abc"}},
        {"", "", false, {}},
        {"", "", true, {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces;
        split_string(pieces, c.text, c.separator, c.keep_empty);
        EXPECT_EQ(pieces, c.expected)
            << "'" << c.text << "' at '" << c.separator << "' keep " << c.keep_empty;
    }
    // Pieces are appended after what the vector holds.
    std::vector<std::string> pieces{"before"};
    split_string(pieces, "x|y", "|", false);
    EXPECT_EQ(pieces, (std::vector<std::string>{"before", "x", "y"}));
}

TEST(Path, FindInTables) {
    const char* const names[] = {"none", "spawn", nullptr, "spawn", "bodies"};
    EXPECT_EQ(find_name_index("spawn", names, 5), 1);
    EXPECT_EQ(find_name_index("bodies", names, 5), 4);
    EXPECT_EQ(find_name_index("body", names, 5), -1);
    EXPECT_EQ(find_name_index("spawnx", names, 5), -1);
    EXPECT_EQ(find_name_index("bodies", names, 4), -1);
    EXPECT_EQ(find_name_index("none", names, 0), -1);
    EXPECT_EQ(find_name_index(std::string("none\0", 5), names, 5), -1);

    const std::int32_t ids[] = {7, -3, 9, -3};
    EXPECT_EQ(find_id_index(-3, ids, 4), 1);
    EXPECT_EQ(find_id_index(9, ids, 4), 2);
    EXPECT_EQ(find_id_index(8, ids, 4), -1);
    EXPECT_EQ(find_id_index(7, ids, 0), -1);
}

}  // namespace
}  // namespace kvr
