// Fonts: what the 2D text objects draw with.
//
// A font gives one texture that holds every glyph image, and for each
// character code a glyph box: where the glyph lies in that texture (texture
// coordinates 0..1) and how wide it is, in font units (one unit is the
// font's nominal size; text objects scale by their font size). Codes that a
// font does not know get its fallback glyph (glyph 0 or cell 0), never an
// error.
//
// Implementations: FontMakerFont (font_maker_font.h) reads a ".abc" glyph
// file and an image of the same base name; SimpleBoxedFont and
// BoxedTabledFont (boxed_font.h) find glyph cells in a grid image.
//
// A font is complete when its constructor returns and never changes
// afterwards. Main thread only.
#pragma once

#include <cstdint>

namespace kvr {

class Texture;

class Font {
public:
    struct Glyph {
        float left = 0.0f;
        float top = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;
        // The glyph quad's width and the distance to the next origin, in
        // font units.
        float width = 0.0f;
        float advance = 0.0f;

        friend bool operator==(const Glyph&, const Glyph&) = default;
    };

    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    virtual ~Font() = default;

    // The texture of the glyph images; owned by the font, never null.
    virtual Texture* texture() = 0;
    virtual Glyph glyph_box(std::int32_t code) const = 0;
    // The height of every glyph quad and the default line distance.
    virtual float line_height() const = 0;
};

}  // namespace kvr
