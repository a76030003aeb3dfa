// Any text laid out with any switches gives lines that hold every character
// once, in text order, within the line limit, whose positions index the
// (possibly cut) text, and whose vertices are finite and stay within the
// room the draw gives them.
//
// Input: a switch byte (multi-line, password, wrap, word wrap, justified),
// the line limit (0 to 3), the wrap width (0 to 15.75 font units), the kern
// (-2 to 1.75), the monospace advance (0 to 3.75), then the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/framework/font.h"
#include "gui/framework/workspace_text.h"
#include "render/texture.h"

namespace {

// Advances 0 to 2 by code, so that lines hold glyphs of no width too.
class ThreeWidthFont : public kvr::Font {
public:
    kvr::Texture* texture() override { return &texture_; }
    Glyph glyph_box(std::int32_t code) const override {
        const auto width = static_cast<float>((code & 0x7FFFFFFF) % 3);
        return {0.0f, 0.0f, 1.0f, 1.0f, width, width};
    }
    float line_height() const override { return 1.0f; }

private:
    kvr::SimpleTexture texture_;
};

}  // namespace

namespace fuzz::text_layout {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    ThreeWidthFont font;
    kvr::WorkspaceText text;
    text.font = &font;
    text.multi_line = (data[0] & 1) != 0;
    text.password = (data[0] & 2) != 0;
    text.wrap = (data[0] & 4) != 0;
    text.word_wrap = (data[0] & 8) != 0;
    text.justified = (data[0] & 16) != 0;
    text.max_lines = data[1] % 4;
    text.wrap_width = static_cast<float>(data[2] % 64) / 4.0f;
    text.kern = static_cast<float>(data[3] % 16) / 4.0f - 2.0f;
    text.monospace = static_cast<float>(data[4] % 16) / 4.0f;
    text.text.assign(reinterpret_cast<const char*>(data + 5), size - 5);
    text.set_align({0.5f, 0.5f});
    text.set_font_size({16.0f, 16.0f});
    text.update_layout();

    std::int32_t chars = 0;
    std::size_t next = 0;
    for (const kvr::WorkspaceText::Line& line : text.lines()) {
        for (const kvr::WorkspaceText::Char& c : line.chars) {
            if (c.position < next || c.position >= text.text.size()) std::abort();
            next = c.position + 1;
            ++chars;
        }
    }
    if (chars != text.char_count()) std::abort();
    if (!text.multi_line && text.lines().size() > 1) std::abort();
    if (text.multi_line && text.max_lines != 0 && text.lines().size() > text.max_lines) std::abort();
    if (!std::isfinite(text.extent().x) || !std::isfinite(text.extent().y)) std::abort();

    text.atom().primitive_count = 2 * chars;
    std::vector<kvr::WorkspaceVertex> vertices(static_cast<std::size_t>(6 * chars));
    text.producer().write_vertices(vertices.data(), 0, 6 * chars);
    for (const kvr::WorkspaceVertex& v : vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) std::abort();
    return 0;
}

}  // namespace fuzz::text_layout
