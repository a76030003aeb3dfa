#include "gui/framework/text_layout.h"

#include <algorithm>

#include "gui/framework/font.h"
#include "utility/text/utf8.h"

namespace kvr {

namespace {

constexpr char16_t layout_line_feed = 10;
constexpr char16_t layout_space = 32;

}  // namespace

void layout_text(std::string_view text, const Font& font, bool wrap, float wrap_width, float scale,
                 TextLayout& layout) {
    layout.wide.clear();
    layout.lines.clear();
    layout.widest = 0.0f;
    layout.char_count = 0;
    if (text.empty()) return;
    for (const char* at = text.data(); at < text.data() + text.size();) {
        std::int32_t code = 0;
        at = decode_utf8(at, text.data() + text.size(), code);
        layout.wide.push_back(static_cast<char16_t>(code & 0xFFFF));
    }

    const float space_advance = font.glyph_box(layout_space).advance;
    std::vector<TextLine>& lines = layout.lines;
    TextLine line;
    // The last space that may end the line, and the line's width before it.
    std::int32_t candidate = -1;
    float candidate_width = 0.0f;
    const auto count = static_cast<std::int32_t>(layout.wide.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const char16_t c = layout.wide[static_cast<std::size_t>(i)];
        if (c == layout_line_feed) {
            lines.push_back(line);
            line = {0.0f, i + 1, 0};
            candidate = -1;
            continue;
        }
        const float advance = font.glyph_box(c).advance;
        if (wrap && (line.width + advance) * scale > wrap_width) {
            if (c == layout_space) {
                lines.push_back(line);
                line = {0.0f, i + 1, 0};
            } else if (line.count == 0) {
                lines.push_back({advance, line.first, 1});
                line = {0.0f, i + 1, 0};
            } else if (candidate < 0) {
                lines.push_back(line);
                line = {advance, i, 1};
            } else {
                lines.push_back({candidate_width, line.first, candidate - line.first});
                line = {line.width - candidate_width - space_advance + advance, candidate + 1, i - candidate};
            }
            candidate = -1;
            continue;
        }
        if (c == layout_space && line.count > 0) {
            candidate = i;
            candidate_width = line.width;
        }
        ++line.count;
        line.width += advance;
    }
    if (line.count > 0) lines.push_back(line);
    for (const TextLine& done : lines) {
        layout.widest = std::max(layout.widest, done.width);
        layout.char_count += done.count;
    }
}

}  // namespace kvr
