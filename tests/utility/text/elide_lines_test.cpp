#include "utility/text/elide_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string frames(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "\tf(" + std::to_string(i) + ")\n";
    return text;
}

TEST(ElideLines, KeepsShortTextsAndCutsTheMiddleOfLongOnes) {
    EXPECT_EQ(kvr::elide_lines(frames(1, 4), 2, 2, "frames"), frames(1, 4));
    EXPECT_EQ(kvr::elide_lines("", 2, 2, "frames"), "");
    EXPECT_EQ(kvr::elide_lines(frames(1, 5000), 2, 3, "frames"),
              frames(1, 2) + "\t... 4995 more frames ...\n" + frames(4998, 5000));
    // A last line without its line feed is a line too.
    EXPECT_EQ(kvr::elide_lines("a\nb\nc\nd", 1, 1, "lines", ""), "a\n... 2 more lines ...\nd");
}

}  // namespace
