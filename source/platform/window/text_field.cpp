#include "platform/window/text_field.h"

#include <algorithm>

#include "utility/text/utf8.h"

namespace kvr::platform {

namespace {

constexpr std::size_t tab_width = 8;

// Where a line that starts at `begin` breaks, with text[begin, end) the
// rest of its hard line, longer than `columns`: after the last blank that
// fits (a blank just past the last column fits: it hangs) and follows some
// of the line's text, so that an indented line does not break after its
// indent; else within the word.
std::size_t break_at(std::u32string_view text, std::size_t begin, std::size_t end, std::size_t columns) {
    std::size_t first = begin;
    while (first < end && text[first] == U' ') ++first;
    for (std::size_t at = begin + columns; at > first; --at) {
        if (text[at] == U' ') return at;
    }
    return begin + columns;
}

}  // namespace

std::u32string field_text(std::string_view utf8) {
    std::u32string text;
    text.reserve(utf8.size());
    std::size_t column = 0;
    const char* in = utf8.data();
    const char* const end = in + utf8.size();
    while (in < end) {
        std::int32_t code = 0;
        in = decode_utf8(in, end, code);
        switch (code) {
            case '\r':
                // Before a line feed it is part of the break; elsewhere
                // the field has no use for it.
                break;
            case '\n':
                text += U'\n';
                column = 0;
                break;
            case '\t':
                do {
                    text += U' ';
                    ++column;
                } while (column % tab_width != 0);
                break;
            default:
                text += static_cast<char32_t>(code);
                ++column;
        }
    }
    return text;
}

std::vector<TextLine> wrap_text(std::u32string_view text, std::size_t columns) {
    columns = std::max<std::size_t>(columns, 1);
    std::vector<TextLine> lines;
    std::size_t begin = 0;
    while (true) {
        const std::size_t found = text.find(U'\n', begin);
        const std::size_t end = found == std::u32string_view::npos ? text.size() : found;
        bool soft_break = false;
        while (end - begin > columns) {
            const std::size_t at = break_at(text, begin, end, columns);
            lines.push_back({begin, at});
            begin = at;
            while (begin < end && text[begin] == U' ') ++begin;
            soft_break = true;
        }
        // Blanks that hung at a break do not make a line of their own.
        if (!soft_break || begin < end) lines.push_back({begin, end});
        if (found == std::u32string_view::npos) break;
        begin = end + 1;
    }
    return lines;
}

TextField::TextField(std::string_view utf8, std::size_t columns, std::size_t visible)
    : text_(field_text(utf8)),
      lines_(wrap_text(text_, columns)),
      visible_(std::max<std::size_t>(visible, 1)) {}

std::size_t TextField::last_top() const { return lines_.size() > visible_ ? lines_.size() - visible_ : 0; }

void TextField::scroll_to(std::int64_t line) {
    top_ = line <= 0 ? 0 : std::min(static_cast<std::size_t>(line), last_top());
}

void TextField::scroll_by(std::int64_t lines) {
    // Line counts are bounded by the text's length, far from the ends of
    // 64 bits.
    scroll_to(static_cast<std::int64_t>(top_) + lines);
}

void TextField::page_by(std::int64_t pages) { scroll_by(pages * static_cast<std::int64_t>(visible_)); }

std::size_t TextField::offset_at(std::size_t line, std::size_t column) const {
    const TextLine& at = lines_[std::min(line, lines_.size() - 1)];
    return at.begin + std::min(column, at.end - at.begin);
}

TextPlace TextField::place_of(std::size_t offset) const {
    // The last line that begins at or before the offset.
    const auto after =
        std::upper_bound(lines_.begin(), lines_.end(), offset,
                         [](std::size_t value, const TextLine& line) { return value < line.begin; });
    const auto line = static_cast<std::size_t>(after - lines_.begin()) - 1;
    const TextLine& at = lines_[line];
    return {line, std::min(offset, at.end) - at.begin};
}

void TextField::select(std::size_t anchor, std::size_t caret) {
    anchor_ = std::min(anchor, text_.size());
    caret_ = std::min(caret, text_.size());
}

std::string TextField::selected_text() const {
    std::string utf8;
    char bytes[4];
    for (std::size_t at = selection_begin(); at < selection_end(); ++at) {
        const char* const end = encode_utf8(static_cast<std::int32_t>(text_[at]), bytes);
        utf8.append(bytes, static_cast<std::size_t>(end - bytes));
    }
    return utf8;
}

ScrollThumb scroll_thumb(std::int32_t track, std::size_t lines, std::size_t visible, std::size_t top) {
    if (track <= 0 || visible == 0 || lines <= visible) return {};
    const auto share = static_cast<double>(visible) / static_cast<double>(lines);
    const auto length =
        std::min(track, std::max(minimum_thumb_length, static_cast<std::int32_t>(track * share + 0.5)));
    const std::size_t last_top = lines - visible;
    const auto travel = static_cast<double>(track - length);
    const auto offset = static_cast<std::int32_t>(
        travel * static_cast<double>(std::min(top, last_top)) / static_cast<double>(last_top) + 0.5);
    return {offset, length};
}

std::size_t top_at_thumb(std::int32_t track, std::size_t lines, std::size_t visible, std::int32_t offset) {
    const ScrollThumb thumb = scroll_thumb(track, lines, visible, 0);
    const std::int32_t travel = track - thumb.length;
    if (thumb.length == 0 || travel <= 0) return 0;
    const std::size_t last_top = lines - visible;
    const double share = static_cast<double>(std::clamp(offset, 0, travel)) / static_cast<double>(travel);
    return static_cast<std::size_t>(share * static_cast<double>(last_top) + 0.5);
}

}  // namespace kvr::platform
