#include "platform/window/text_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvr::platform {
namespace {

std::vector<std::u32string> shown_lines(std::u32string_view text, std::size_t columns) {
    std::vector<std::u32string> shown;
    for (const TextLine& line : wrap_text(text, columns))
        shown.emplace_back(text.substr(line.begin, line.end - line.begin));
    return shown;
}

TEST(TextField, TextKeepsOneBreakPerLineFeedAndExpandsTabs) {
    struct Case {
        const char* utf8;
        std::u32string shown;
    };
    const Case cases[] = {
        {"a\r\nb\nc", U"a\nb\nc"},
        // A crash report's line feeds come with two carriage returns.
        {"a\r\r\nb", U"a\nb"},
        {"a\rb\r", U"ab"},
        {"\tx", U"        x"},
        {"ab\tc\n\td", U"ab      c\n        d"},
        {"Gr\xC3\xBC\xC3\x9F\xF0\x9F\x98\x80", U"Gr\u00FC\u00DF\U0001F600"},
        {"a\xFF", U"a\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(field_text(c.utf8), c.shown);
    }
}

TEST(TextField, LongLinesBreakAfterTheLastBlankThatFits) {
    struct Case {
        std::u32string text;
        std::size_t columns;
        std::vector<std::u32string> lines;
    };
    const Case cases[] = {
        {U"", 5, {U""}},
        {U"abcde", 5, {U"abcde"}},
        {U"abc def", 5, {U"abc", U"def"}},
        // The blank just past the last column hangs there.
        {U"abcde fgh", 5, {U"abcde", U"fgh"}},
        {U"ab cd ef gh", 5, {U"ab cd", U"ef gh"}},
        // Several blanks at a break hang together; at the end they make no line.
        {U"ab    cd", 5, {U"ab   ", U"cd"}},
        {U"abc   ", 5, {U"abc  "}},
        // An indent is no place to break.
        {U"  abcdef", 5, {U"  abc", U"def"}},
        // A word longer than a line is cut.
        {U"abcdefghijk", 5, {U"abcde", U"fghij", U"k"}},
        {U"a abcdefgh", 5, {U"a", U"abcde", U"fgh"}},
        {U"a\n\nb\n", 5, {U"a", U"", U"b", U""}},
        {U"ab", 0, {U"a", U"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(shown_lines(c.text, c.columns), c.lines);
    }
}

TEST(TextField, ScrollingStaysBetweenTheFirstAndTheLastPage) {
    // Ten lines, four in view.
    TextField field("0\n1\n2\n3\n4\n5\n6\n7\n8\n9", 10, 4);
    ASSERT_EQ(field.lines().size(), 10u);
    EXPECT_EQ(field.last_top(), 6u);
    field.scroll_by(100);
    EXPECT_EQ(field.top(), 6u);
    field.scroll_by(-2);
    EXPECT_EQ(field.top(), 4u);
    field.page_by(-1);
    EXPECT_EQ(field.top(), 0u);
    field.page_by(1);
    EXPECT_EQ(field.top(), 4u);
    field.scroll_to(-5);
    EXPECT_EQ(field.top(), 0u);

    TextField fits("a\nb", 10, 4);
    EXPECT_EQ(fits.last_top(), 0u);
    fits.scroll_by(3);
    EXPECT_EQ(fits.top(), 0u);
}

TEST(TextField, PlacesAndOffsetsAcrossBreaks) {
    // "hello world\nsecond" in 8 columns: "hello" | "world" | "second".
    const TextField field("hello world\nsecond", 8, 3);
    ASSERT_EQ(field.lines().size(), 3u);
    EXPECT_EQ(field.offset_at(1, 2), 8u);
    // Past a line's end is its end; past the last line the last one.
    EXPECT_EQ(field.offset_at(0, 99), 5u);
    EXPECT_EQ(field.offset_at(99, 1), 13u);
    // The hanging blank shows at the end of its line, the next word at the
    // start of the next.
    EXPECT_EQ(field.place_of(5).line, 0u);
    EXPECT_EQ(field.place_of(5).column, 5u);
    EXPECT_EQ(field.place_of(6).line, 1u);
    EXPECT_EQ(field.place_of(6).column, 0u);
    EXPECT_EQ(field.place_of(18).line, 2u);
    EXPECT_EQ(field.place_of(18).column, 6u);

    // Cut within a word, the cut is the next line's start.
    const TextField cut("abcdefgh", 4, 2);
    EXPECT_EQ(cut.place_of(4).line, 1u);
    EXPECT_EQ(cut.place_of(4).column, 0u);
}

TEST(TextField, TheSelectionCopiesAsTheTextWasGiven) {
    TextField field(
        "hello world\r\r\nsecond Gr\xC3\xBC\xC3\x9F"
        "e",
        8, 3);
    // From "lo" on the first line to "sec" on the third, either way round:
    // the blank at the soft break stays, the line break is one "\n".
    for (const bool backwards : {false, true}) {
        const std::size_t from = field.offset_at(0, 3);
        const std::size_t to = field.offset_at(2, 3);
        field.select(backwards ? to : from, backwards ? from : to);
        EXPECT_EQ(field.selected_text(), "lo world\nsec");
    }
    const std::size_t umlaut = field.text().find(U'\u00FC');
    field.select(umlaut, umlaut + 2);
    EXPECT_EQ(field.selected_text(), "\xC3\xBC\xC3\x9F");
    field.select(3, 3);
    EXPECT_EQ(field.selected_text(), "");
    field.select(0, 1000);
    EXPECT_EQ(field.selection_end(), field.text().size());
    field.select_all();
    EXPECT_EQ(field.selected_text(),
              "hello world\nsecond Gr\xC3\xBC\xC3\x9F"
              "e");
}

TEST(TextField, TheThumbShowsTheShareInViewAndDragsBack) {
    struct Case {
        std::size_t lines;
        std::size_t top;
        ScrollThumb thumb;
    };
    // A 100-pixel track, 10 lines in view.
    const Case cases[] = {
        {10, 0, {0, 0}},
        {20, 0, {0, 50}},
        {20, 5, {25, 50}},
        {20, 10, {50, 50}},
        {20, 99, {50, 50}},
        // Never shorter than the least that can be grabbed.
        {10000, 9990, {100 - minimum_thumb_length, minimum_thumb_length}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines * 1000 + c.top);
        const ScrollThumb thumb = scroll_thumb(100, c.lines, 10, c.top);
        EXPECT_EQ(thumb.offset, c.thumb.offset);
        EXPECT_EQ(thumb.length, c.thumb.length);
    }
    for (std::size_t top = 0; top <= 40; ++top)
        EXPECT_EQ(top_at_thumb(100, 50, 10, scroll_thumb(100, 50, 10, top).offset), top);
    EXPECT_EQ(top_at_thumb(100, 50, 10, -30), 0u);
    EXPECT_EQ(top_at_thumb(100, 50, 10, 500), 40u);
    EXPECT_EQ(top_at_thumb(100, 5, 10, 50), 0u);
}

}  // namespace
}  // namespace kvr::platform
