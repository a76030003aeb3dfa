#include "script/language/compiler/block_list.h"

#include <gtest/gtest.h>

#include <string>

namespace kvr::script {
namespace {

TEST(BlockList, AppendingKeepsEveryElementInPlace) {
    BlockList<std::int32_t, 4> list;  // 16 a block
    const std::int32_t* first = &list.push_back(7);
    for (std::int32_t i = 1; i < 100; ++i) list.push_back(i);
    EXPECT_EQ(&list[0], first);
    EXPECT_EQ(list.size(), 100u);
    EXPECT_EQ(list[0], 7);
    EXPECT_EQ(list[17], 17);
    EXPECT_EQ(list.at(99), 99);
    EXPECT_THROW(list.at(100), std::out_of_range);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.append(), 0) << "appended elements start value-initialised, also in reused blocks";
}

TEST(BlockList, ElementsWithResourcesAreMadeAndDestroyed) {
    {
        BlockList<std::string, 6> texts;
        for (int i = 0; i < 200; ++i) texts.push_back(std::string(40, static_cast<char>('a' + i % 26)));
        EXPECT_EQ(texts[199], std::string(40, 'r'));
        texts.clear();
        EXPECT_EQ(texts.append(), "");
        texts[0] = std::string(100, 'x');
    }
    // A block handed back by one list serves the next one, made anew.
    BlockList<std::string, 6> again;
    EXPECT_EQ(again.append(), "");
}

}  // namespace
}  // namespace kvr::script
