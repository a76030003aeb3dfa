// Fonts made from an image alone: the image shows the glyphs in a grid
// drawn in one separator colour (the colour of its first pixel).
//
// The grid scan reads the source image once as 32-bit pixels (alpha is
// ignored): a row with two horizontally adjacent key pixels is a separator
// row; the row right below it is read for vertical separators, each pair of
// neighbouring key pixels there enclosing one cell. A cell's left edge lies
// one pixel right of its separator column, its top edge on the separator
// row itself; its right and bottom edges are the next separator column and
// row. The scan stops at a separator row whose next row encloses no cell;
// cells that no later separator row closes keep the bottom edge 0. Cells
// are numbered in scanning order (rows of cells from the top, each row from
// the left).
//
// The font is also the image producer of its own texture: the source's
// image with every pixel that equals the first pixel's full value (alpha
// included) made 0, for formats of 1, 2 or 4 bytes a pixel; other formats
// pass unchanged. One level.
//
// A glyph's width and advance are the cell's width over its height (0 for
// a cell 0.0001 high or less); codes outside the cells get cell 0, and a
// font without cells answers an empty glyph box. Line height 1.
//
// BoxedTabledFont numbers the cells by a table string (UTF-8) that lists the
// characters in the order of the cells: the space is cell 1, the first
// listed character cell 2, and so on; NUL, tab, line feed and space in the
// table take no cell, nor does a byte that starts no UTF-8 sequence. A
// character listed twice keeps its first cell. Unlisted codes get cell 0.
//
// The source producer is the caller's and must outlive the font. Main
// thread only. The scan throws what the source's prepare throws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/framework/font.h"
#include "render/image.h"
#include "render/texture.h"

namespace kvr {

class SimpleBoxedFont : public ImageProducer, public Font {
public:
    // left, top, right, bottom in texture coordinates.
    using Cell = std::array<float, 4>;

    ~SimpleBoxedFont() override = default;

    void prepare() override;
    void release_data() override;
    const Image* image() const override { return keyed_ ? &*keyed_ : nullptr; }

    Texture* texture() override { return &texture_; }
    Glyph glyph_box(std::int32_t code) const override;
    float line_height() const override { return 1.0f; }

    // The cell number of a code; out-of-range answers mean cell 0.
    virtual std::int32_t glyph_index(std::int32_t code) const = 0;

    const std::vector<Cell>& cells() const { return cells_; }

protected:
    explicit SimpleBoxedFont(ImageProducer* source);

private:
    void scan_grid();

    SimpleTexture texture_{this};
    ImageProducer* source_;
    std::vector<Cell> cells_;
    std::optional<Image> keyed_;
};

class BoxedTabledFont : public SimpleBoxedFont {
public:
    BoxedTabledFont(ImageProducer* source, const std::string& table);

    std::int32_t glyph_index(std::int32_t code) const override;

private:
    // (code, cell number), sorted by code.
    std::vector<std::pair<std::int32_t, std::int32_t>> map_;
};

}  // namespace kvr
