// What the error window's text field shows, without drawing it: the text
// wrapped into lines of a fixed-width font, the first line in view, the
// selection and its scroll bar's geometry. error_window.cpp draws it and
// turns the window's events into these calls; nothing here needs a
// display.
//
// Positions are offsets into text(), the shown text as code points: the
// given UTF-8 text with each line break ("\n", with any carriage returns
// before it) as one '\n', other carriage returns left out and tabs turned
// into spaces up to the next column that is a multiple of 8. Lines too
// long for the field break after the last blank that fits, as a multi-line
// edit field breaks them; the blanks at a break hang past the line's end
// and belong to no line; a word longer than a whole line is cut. A line
// is [begin, end) of text(); a text that ends with a line break shows an
// empty last line.
//
// The field is read only: typing changes nothing. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::platform {

struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct TextPlace {
    std::size_t line = 0;
    std::size_t column = 0;
};

// The text as the field shows it (see above); bad UTF-8 reads as U+FFFD.
std::u32string field_text(std::string_view utf8);

// The lines of `text` in a field `columns` wide (0 counts as 1): at least
// one line, and no more than text.size() + 1.
std::vector<TextLine> wrap_text(std::u32string_view text, std::size_t columns);

class TextField {
public:
    // `visible` is the count of whole lines the field shows (0 counts as 1).
    TextField(std::string_view utf8, std::size_t columns, std::size_t visible);

    const std::u32string& text() const { return text_; }
    const std::vector<TextLine>& lines() const { return lines_; }
    std::size_t visible() const { return visible_; }

    // Scrolling: the first line in view, from 0 to last_top() (0 when all
    // the lines fit). Every move is clamped to that range.
    std::size_t top() const { return top_; }
    std::size_t last_top() const;
    void scroll_to(std::int64_t line);
    void scroll_by(std::int64_t lines);
    // A page is the count of visible lines.
    void page_by(std::int64_t pages);

    // The offset at a line and column of the field, both clamped: past a
    // line's end is its end, past the last line the last one.
    std::size_t offset_at(std::size_t line, std::size_t column) const;
    // Where an offset shows: on the line it begins (so the offset where a
    // line breaks within a word is the next line's start), at most at the
    // line's end (so inside blanks at a break is the end of the line before).
    TextPlace place_of(std::size_t offset) const;

    // The selection runs from its anchor to the caret, in either order;
    // empty when they meet. Offsets past the text are clamped.
    void select(std::size_t anchor, std::size_t caret);
    void select_all() { select(0, text_.size()); }
    // Moves the caret, keeping the anchor.
    void extend_to(std::size_t caret) { select(anchor_, caret); }
    std::size_t anchor() const { return anchor_; }
    std::size_t caret() const { return caret_; }
    std::size_t selection_begin() const { return anchor_ < caret_ ? anchor_ : caret_; }
    std::size_t selection_end() const { return anchor_ < caret_ ? caret_ : anchor_; }
    // The selected text as UTF-8, line breaks as "\n": what Ctrl+C copies.
    std::string selected_text() const;

private:
    std::u32string text_;
    std::vector<TextLine> lines_;
    std::size_t visible_;
    std::size_t top_ = 0;
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
};

// A vertical scroll bar's thumb within its track (the length between the
// arrow buttons), in pixels from the track's start.
struct ScrollThumb {
    std::int32_t offset = 0;
    std::int32_t length = 0;  // 0: nothing to scroll, no thumb
};

inline constexpr std::int32_t minimum_thumb_length = 8;

// The thumb for a view of `visible` lines from `top` on, of `lines` in all:
// as long as the track is in the share of the lines in view (at least
// minimum_thumb_length, at most the track), placed as top is between 0 and
// the last top.
ScrollThumb scroll_thumb(std::int32_t track, std::size_t lines, std::size_t visible, std::size_t top);
// The first line in view when the thumb is dragged to `offset` (clamped to
// the track): the inverse of scroll_thumb, rounded to the nearest line.
std::size_t top_at_thumb(std::int32_t track, std::size_t lines, std::size_t visible, std::int32_t offset);

}  // namespace kvr::platform
