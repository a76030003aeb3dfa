// Any bytes as the image of a font cut from a grid ("font.tga"): the image
// parser refuses it with its error, or every cell lies within the image,
// every glyph box is one of the cells (or empty without any), and the
// font's own texture, the image with its key colour cleared, is made and
// dropped again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui/framework/boxed_font.h"
#include "render/general_image_parser.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

struct FontImage : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == "font.tga"; }
};

void require(bool condition) {
    if (!condition) std::abort();
}

// The table of a font's characters: the space, letters, digits, a character
// of two bytes, one of three and one listed twice.
constexpr const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?\u00E9\u20AC" "A";

void check(kvr::BoxedTabledFont& font) {
    const auto& cells = font.cells();
    for (const kvr::SimpleBoxedFont::Cell& cell : cells)
        for (const float edge : cell) require(edge >= 0.0f && edge <= 1.0f);
    const std::int32_t codes[] = {-1, 0, ' ', 'A', 'Z', '?', 0xE9, 0x20AC, 0x10FFFF};
    for (const std::int32_t code : codes) {
        const kvr::Font::Glyph glyph = font.glyph_box(code);
        if (cells.empty()) {
            require(glyph == kvr::Font::Glyph{});
            continue;
        }
        bool found = false;
        for (const kvr::SimpleBoxedFont::Cell& cell : cells)
            found = found || (glyph.left == cell[0] && glyph.top == cell[1] && glyph.right == cell[2] &&
                              glyph.bottom == cell[3]);
        require(found);
    }
    font.texture()->prepare();
    font.release_data();
}

}  // namespace

namespace fuzz::boxed_font {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    fuzz::mounted<FontImage>().bytes.assign(reinterpret_cast<const char*>(data), size);
    kvr::GeneralImageParser image("font.tga");
    try {
        kvr::BoxedTabledFont font(&image, table);
        check(font);
    } catch (const kvr::ErrorWithCStack& error) {
        require(std::string_view(error.what()).substr(0, 24) == "[ImageParser] font.tga: ");
    }
    return 0;
}

}  // namespace fuzz::boxed_font
