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

TEST(WrapLines, BreaksLongLinesAtBlanksElseWithinWords) {
    struct Case {
        std::string text;
        std::size_t columns;
        std::string wrapped;
    };
    const Case cases[] = {
        {"short\nlines stay\n", 10, "short\nlines stay\n"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"one two three", 7, "one two\nthree"},  // the blank right after a full line
        {"abcdefghij", 4, "abcd\nefgh\nij"},
        {"[A] /a/very/long/path x", 8, "[A]\n/a/very/\nlong/pat\nh x"},
        // Characters, not bytes: four two-byte letters fit four columns.
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4", 4, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\n\xC3\xA4"},
        {"a b", 0, "a b"},
        {"", 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kvr::wrap_lines(c.text, c.columns), c.wrapped) << c.text;
}

}  // namespace
