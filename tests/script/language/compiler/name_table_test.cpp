#include "script/language/compiler/name_table.h"

#include <gtest/gtest.h>

#include <string>

namespace kvr::script {
namespace {

TEST(NameTable, EachTextGetsOneIdAndKeepsIt) {
    NameTable names;
    EXPECT_EQ(names.find(""), 0) << "the empty text is there from the start";
    EXPECT_EQ(names.text(0), "");
    const std::int32_t a = names.intern("alpha");
    EXPECT_EQ(names.intern("alpha"), a);
    EXPECT_NE(names.intern("alph"), a);
    EXPECT_EQ(names.find("beta"), -1);
    EXPECT_EQ(names.size(), 3) << "find adds nothing";
    const std::int32_t zero = names.intern(std::string("a\0b", 3));
    EXPECT_NE(zero, names.intern("a")) << "a zero byte is part of the text";
    EXPECT_EQ(names.text(zero), std::string("a\0b", 3));

    // Growing the table keeps every id and every text where it was.
    const std::string* kept = &names.text(a);
    for (int i = 0; i < 20000; ++i) names.intern("n" + std::to_string(i));
    EXPECT_EQ(&names.text(a), kept);
    EXPECT_EQ(names.find("alpha"), a);
    for (int i = 0; i < 20000; i += 997) {
        const std::string text = "n" + std::to_string(i);
        ASSERT_EQ(names.text(names.find(text)), text);
    }
    EXPECT_EQ(names.size(), 20005);
}

}  // namespace
}  // namespace kvr::script
