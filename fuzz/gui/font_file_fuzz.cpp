// Any bytes read as a glyph-width file either are refused (naming the file:
// damaged when it ends before what it describes, or a size or texture
// coordinate that is no finite number) or give a font whose every glyph box
// is one of its glyphs (the fallback for codes it does not list) and never
// reads past the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "gui/framework/font_maker_font.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

// Byte-wise: a box is a copy of one glyph, negative zeros included.
bool same(const kvr::Font::Glyph& a, const kvr::Font::Glyph& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct FontFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == "font.abc"; }
};

}  // namespace

namespace fuzz::font_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    fuzz::mounted<FontFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    try {
        const kvr::FontMakerFont font("font");
        const kvr::Font::Glyph fallback = font.glyph_box(-1);
        if (font.glyph_count() == 0 && !same(fallback, kvr::Font::Glyph{})) std::abort();
        // The low codes, where most fonts list theirs, then a spread up to past the 16-bit codes, and their
        // edge (a version 4 file's codes run on from its first one, past 0xFFFF too).
        for (std::int32_t code = -2; code < 0x200; ++code) (void)font.glyph_box(code);
        for (std::int32_t code = 0x200; code < 0xFFF0; code += 61) (void)font.glyph_box(code);
        for (std::int32_t code = 0xFFF0; code <= 0x10001; ++code) (void)font.glyph_box(code);
        if (!same(font.glyph_box(std::numeric_limits<std::int32_t>::max()), fallback)) std::abort();
    } catch (const kvr::ErrorWithCStack& error) {
        // Cut short, or a size or place that is no finite number: named
        // with the file.
        const std::string_view text(error.what());
        if (!text.starts_with("[FontMakerFont] font.abc: ") &&
            !text.starts_with("[FontMakerFont] font.abc is damaged: "))
            std::abort();
    }
    return 0;
}

}  // namespace fuzz::font_file
