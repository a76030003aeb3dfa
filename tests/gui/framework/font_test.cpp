#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gui/framework/boxed_font.h"
#include "gui/framework/font_maker_font.h"
#include "render/general_image_parser.h"
#include "render/texture.h"
#include "support/record_bytes.h"
#include "utility/system/error.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

constexpr float pixel_size = 16.0f;

class FontFileTest : public ::testing::Test {
protected:
    test::XMLFiles files;

    // A version-5 file whose glyph i has the advance 16 * (i + 1) pixels.
    static std::string version_5(std::vector<std::uint16_t> table, std::uint32_t glyphs,
                                 float line_pixels = 24.0f) {
        test::RecordBytes r;
        r.u32(5)
            .f32(pixel_size)
            .u32(0)
            .u32(0)
            .f32(line_pixels)
            .u16(static_cast<std::uint16_t>(table.size() - 1));
        for (std::uint16_t entry : table) r.u16(entry);
        r.u32(glyphs);
        for (std::uint32_t i = 0; i < glyphs; ++i)
            r.f32(0.1f * static_cast<float>(i), 0.0f, 0.1f * static_cast<float>(i) + 0.05f, 0.5f)
                .u16(0)
                .u16(static_cast<std::uint16_t>(8 * (i + 1)))
                .u16(static_cast<std::uint16_t>(16 * (i + 1)))
                .u16(0);
        return r;
    }
};

float advance_of(const Font& font, const std::string& text) {
    float sum = 0.0f;
    for (unsigned char c : text) sum += font.glyph_box(c).advance;
    return sum;
}

TEST_F(FontFileTest, KnownFontMeasuresTextAndFindsItsImage) {
    files.data.write("data/fonts/test_sans.abc",
                     test::DataTree::read_file(TORVAN_TEST_DATA "/gui/fonts/test_sans.abc"));
    files.data.write("data/fonts/test_sans.tga",
                     test::DataTree::read_file(TORVAN_TEST_DATA "/gui/fonts/test_sans.tga"));
    const FontCache cache("\\data\\fonts\\");
    auto font = cache.create_font(script::idstring("test_sans"));

    EXPECT_FLOAT_EQ(font->line_height(), 19.0f / pixel_size);
    // DejaVu Sans at 16 pixels, hinted: H 12, e 10, l 4, o 10, space 5.
    EXPECT_FLOAT_EQ(font->glyph_box('H').advance, 12.0f / pixel_size);
    EXPECT_FLOAT_EQ(advance_of(*font, "Hello"), 40.0f / pixel_size);
    EXPECT_FLOAT_EQ(advance_of(*font, "Hello Hello"), 85.0f / pixel_size);
    const Font::Glyph e_acute = font->glyph_box(0xE9);
    EXPECT_GT(e_acute.advance, 0.0f);
    EXPECT_NE(e_acute, font->glyph_box('e'));
    // Glyph 0, the fallback, is the empty box of this font.
    for (std::int32_t unknown : {-1, 0, 31, 127, 0x263A, 70000})
        EXPECT_EQ(font->glyph_box(unknown), Font::Glyph{});

    // The image is read only when the texture is prepared.
    EXPECT_EQ(font->texture()->format().code, format_undetermined);
    font->texture()->prepare();
    EXPECT_EQ(font->texture()->format().width, 256);
    EXPECT_EQ(font->image().resolved_path(), "\\data\\fonts\\test_sans.tga");
}

TEST_F(FontFileTest, Version5TableMapsCodesToGlyphs) {
    // Codes 0-4: 1 -> glyph 2, 2 unmapped, 3 -> glyph 1, 4 -> glyph 2 (shared),
    // 0 -> glyph 9, which the file does not hold.
    files.data.write("f.abc", version_5({9, 2, 0, 1, 2}, 3, 24.0f));
    const FontMakerFont font("f");
    EXPECT_FLOAT_EQ(font.line_height(), 1.5f);
    struct Case {
        std::int32_t code;
        float advance;
    };
    for (const Case& c : {Case{1, 3.0f}, Case{2, 1.0f}, Case{3, 2.0f}, Case{4, 3.0f}, Case{0, 1.0f},
                          Case{5, 1.0f}, Case{-7, 1.0f}, Case{65536, 1.0f}})
        EXPECT_FLOAT_EQ(font.glyph_box(c.code).advance, c.advance) << "code " << c.code;
    const Font::Glyph g = font.glyph_box(3);
    EXPECT_FLOAT_EQ(g.left, 0.1f);
    EXPECT_FLOAT_EQ(g.right, 0.15f);
    EXPECT_FLOAT_EQ(g.bottom, 0.5f);
    EXPECT_FLOAT_EQ(g.width, 1.0f);
}

TEST_F(FontFileTest, Version4MapsOneRunOfCodes) {
    test::RecordBytes r;
    r.u32(4).u32(16).u32(0).u32(0).f32(999.0f).u16(32).u16(0).u32(95);
    for (int i = 0; i < 95; ++i)
        r.f32(0, 0, 0, 0).u16(0).u16(16).u16(static_cast<std::uint16_t>(16 + i)).u16(0);
    files.data.write("run.abc", std::string(r));
    const FontMakerFont font("run");
    EXPECT_EQ(font.glyph_count(), 95u);
    EXPECT_FLOAT_EQ(font.line_height(), 1.0f);
    EXPECT_FLOAT_EQ(font.glyph_box(32).advance, 1.0f);
    EXPECT_FLOAT_EQ(font.glyph_box(126).advance, (16.0f + 94.0f) / 16.0f);
    EXPECT_FLOAT_EQ(font.glyph_box(127).advance, 1.0f);
    EXPECT_FLOAT_EQ(font.glyph_box(31).advance, 1.0f);
}

TEST_F(FontFileTest, BadFilesFailOrGiveAnEmptyFont) {
    try {
        FontCache("\\data\\fonts\\").create_font(script::idstring("missing"));
        FAIL() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "[FontMakerFont]Cant find abc file (\\data\\fonts\\missing)");
    }
    std::string cut = version_5({0, 1}, 2);
    cut.resize(cut.size() - 10);
    files.data.write("cut.abc", cut);
    files.data.write("empty.abc", "");
    for (const auto& [font, said] :
         {std::pair{"cut", "it ends before all it describes"}, {"empty", "it is empty"}}) {
        try {
            const FontMakerFont made(font);
            ADD_FAILURE() << font;
        } catch (const ErrorWithCStack& error) {
            EXPECT_EQ(error.what(), "[FontMakerFont] " + std::string(font) + ".abc is damaged: " + said);
        }
    }
    // A glyph count far beyond the file fails before anything is reserved.
    files.data.write(
        "huge.abc",
        std::string(test::RecordBytes().u32(4).u32(16).u32(0).u32(0).u32(0).u16(0).u16(0).u32(0xFFFFFFFF)));
    EXPECT_THROW(FontMakerFont("huge"), ErrorWithCStack);

    files.data.write("v7.abc", std::string(test::RecordBytes().u32(7).u32(1).u32(2)));
    const FontMakerFont unknown("v7");
    EXPECT_EQ(unknown.glyph_count(), 0u);
    EXPECT_FLOAT_EQ(unknown.line_height(), 1.0f);
    EXPECT_EQ(unknown.glyph_box('A'), Font::Glyph{});
}

// Numbers that size or place the glyphs must be finite, the pixel size also
// above 0: a damaged file is refused with its name, not drawn as nothing.
TEST_F(FontFileTest, NumbersThatSizeNothingAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::size_t offset;  // in a version-5 file with codes 0 and 1
        float value;
        const char* said;
    };
    const Case cases[] = {{4, 0.0f, "pixel size"},
                          {4, -16.0f, "pixel size"},
                          {4, nan, "pixel size"},
                          {16, inf, "line height"},
                          {30 + 24 + 8, nan, "texture coordinate of glyph 1"}};
    for (const Case& c : cases) {
        std::string bytes = version_5({0, 1}, 2);
        std::memcpy(bytes.data() + c.offset, &c.value, sizeof c.value);
        files.data.write("bad.abc", bytes);
        try {
            const FontMakerFont font("bad");
            ADD_FAILURE() << c.said << " " << c.value << ": no error";
        } catch (const ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("bad.abc: the ") + c.said),
                      std::string::npos)
                << error.what();
        }
    }
    // Finite numbers whose quotients are not: a pixel size so small that
    // 1 / S overflows, the largest line height over a pixel size below 1.
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float largest = std::numeric_limits<float>::max();
    struct Pair {
        float pixels;
        float line;
        const char* said;
    };
    for (const Pair& p : {Pair{tiny, 24.0f, "pixel size"}, Pair{0.5f, largest, "line height"}}) {
        std::string bytes = version_5({0, 1}, 2);
        std::memcpy(bytes.data() + 4, &p.pixels, sizeof p.pixels);
        std::memcpy(bytes.data() + 16, &p.line, sizeof p.line);
        files.data.write("bad.abc", bytes);
        try {
            const FontMakerFont font("bad");
            ADD_FAILURE() << p.pixels << " " << p.line << ": no error; line height " << font.line_height()
                          << ", glyph 1 " << font.glyph_box(1).width << " wide";
        } catch (const ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("bad.abc: the ") + p.said), std::string::npos)
                << error.what();
        }
    }
    // A pixel size whose 1 / S is finite, and a glyph as wide as 16 bits go.
    {
        std::string bytes = version_5({0, 1}, 2);
        const float small = 1e-35f;
        const std::int16_t widest = 32767;
        std::memcpy(bytes.data() + 4, &small, sizeof small);
        std::memcpy(bytes.data() + 30 + 24 + 18, &widest, sizeof widest);
        files.data.write("bad.abc", bytes);
        try {
            const FontMakerFont font("bad");
            ADD_FAILURE() << "no error; glyph 1 " << font.glyph_box(1).width << " wide";
        } catch (const ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find("bad.abc: the width of glyph 1 (32767) makes a size"),
                      std::string::npos)
                << error.what();
        }
    }
    // A version-4 file's pixel size of 0.
    test::RecordBytes zero;
    zero.u32(4).u32(0).u32(0).u32(0).u32(0).u16(32).u16(0).u32(1).f32(0, 0, 0, 0).u16(0).u16(1).u16(1).u16(0);
    files.data.write("zero.abc", std::string(zero));
    EXPECT_THROW(FontMakerFont("zero"), ErrorWithCStack);
}

// A grid image: key pixels (the first pixel's colour) draw the separators.
class GridImage {
public:
    static constexpr std::uint32_t key = 0xFF00FF00;
    static constexpr std::uint32_t paper = 0xFF202020;

    GridImage(int width, int height) : width_(width) {
        producer.data().format = {format_a8r8g8b8, width, height};
        producer.data().bytes.assign(static_cast<std::size_t>(width * height * 4), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) set(x, y, paper);
    }
    void set(int x, int y, std::uint32_t argb) {
        std::memcpy(producer.data().bytes.data() + (y * width_ + x) * 4, &argb, 4);
    }
    void row(int y) {
        for (int x = 0; x < width_; ++x) set(x, y, key);
    }
    std::uint32_t pixel(const Image& image, int x, int y) const {
        std::uint32_t argb;
        std::memcpy(&argb, image.bytes.data() + (y * width_ + x) * 4, 4);
        return argb;
    }

    ImageDataProducer producer;

private:
    int width_;
};

TEST(BoxedFontTest, GridCellsAndTableNumbering) {
    // 10 x 8: separator rows 0 and 4; columns at 0, 3 and 6 enclose two
    // cells in each band; the last band is never closed.
    GridImage grid(10, 8);
    grid.row(0);
    grid.row(4);
    for (int y : {1, 5})
        for (int x : {0, 3, 6}) grid.set(x, y, GridImage::key);
    // Alpha is ignored by the scan.
    grid.set(3, 5, GridImage::key & 0x00FFFFFF);
    const BoxedTabledFont font(&grid.producer, "A\tB\n C");
    ASSERT_EQ(font.cells().size(), 4u);
    using Cell = SimpleBoxedFont::Cell;
    EXPECT_EQ(font.cells()[0], (Cell{0.1f, 0.0f, 0.3f, 0.5f}));
    EXPECT_EQ(font.cells()[1], (Cell{0.4f, 0.0f, 0.6f, 0.5f}));
    EXPECT_EQ(font.cells()[2], (Cell{0.1f, 0.5f, 0.3f, 0.0f}));

    struct Case {
        std::int32_t code;
        std::int32_t cell;
    };
    for (const Case& c :
         {Case{' ', 1}, Case{'A', 2}, Case{'B', 3}, Case{'C', 4}, Case{'D', 0}, Case{'\t', 0}})
        EXPECT_EQ(font.glyph_index(c.code), c.cell) << c.code;
    // Width over height of the cell: 0.2 / 0.5.
    EXPECT_FLOAT_EQ(font.glyph_box(' ').advance, 0.4f);
    EXPECT_FLOAT_EQ(font.glyph_box('B').left, 0.4f);
    // Cell 4 does not exist: cell 0.
    EXPECT_EQ(font.glyph_box('C'), font.glyph_box('D'));
    // The unclosed band's cells have no height: no width either.
    EXPECT_EQ(font.glyph_box('A').width, 0.0f);
    EXPECT_EQ(font.glyph_box('A').advance, 0.0f);
    EXPECT_FLOAT_EQ(font.line_height(), 1.0f);
}

TEST(BoxedFontTest, ScanStopsAtARowWithoutCellsAndTextureHidesTheKey) {
    GridImage grid(6, 6);
    grid.row(0);
    grid.set(0, 1, GridImage::key);  // one key pixel: no cell, the scan stops
    grid.row(3);
    grid.set(0, 4, GridImage::key);
    grid.set(5, 4, GridImage::key);
    BoxedTabledFont font(&grid.producer, "xy");
    EXPECT_TRUE(font.cells().empty());
    EXPECT_EQ(font.glyph_box('x'), Font::Glyph{});

    font.texture()->prepare();
    ASSERT_NE(font.image(), nullptr);
    EXPECT_EQ(font.texture()->format().width, 6);
    EXPECT_EQ(grid.pixel(*font.image(), 2, 0), 0u);
    EXPECT_EQ(grid.pixel(*font.image(), 2, 1), GridImage::paper);
    font.release_data();
    EXPECT_EQ(font.image(), nullptr);
}

TEST(BoxedFontTest, TableSkipsBadBytesAndKeepsTheFirstOfTwins) {
    GridImage grid(4, 4);
    const BoxedTabledFont font(&grid.producer,
                               "a\x80"
                               "b\xC3\xA9"
                               "a\xEF\xBF\xBD");
    EXPECT_EQ(font.glyph_index('a'), 2);
    EXPECT_EQ(font.glyph_index('b'), 3);
    EXPECT_EQ(font.glyph_index(0xE9), 4);
    EXPECT_EQ(font.glyph_index(0xFFFD), 6);
}

}  // namespace
}  // namespace kvr
