// The font that the program loads by name: glyph geometry from a ".abc"
// glyph-width file, glyph images from an image file of the same base name.
//
// The glyph file (little-endian, nothing between fields):
// - version 5: u32 5, f32 pixel size S (texture pixels per font unit), 8
//   ignored bytes, f32 line height L in pixels, u16 highest code N, N + 1
//   u16 glyph indices (0: the code has no glyph), u32 glyph count G, G
//   glyph records;
// - version 4: u32 4, u32 pixel size S, 12 ignored bytes, u16 first code F,
//   2 ignored bytes, u32 glyph count G, G glyph records (codes F to
//   F + G - 1 in file order);
// - glyph record, 24 bytes: f32 left, top, right, bottom texture
//   coordinates, 2 ignored bytes, i16 width and i16 advance in pixels, 2
//   ignored bytes.
// Widths and advances become font units (times 1 / S). The line height is
// L / S for version 5 and 1 for version 4. Any other version gives a font
// without glyphs and line height 1.
//
// Glyph 0 also stands for every code the map does not list; a font without
// glyphs answers an empty glyph box. The image is read only when the
// render device prepares the texture (a missing image is the image
// parser's concern then).
//
// Errors: a missing glyph file throws ErrorWithCStack "[FontMakerFont]Cant
// find abc file (<path>)"; an empty file or one shorter than its tables
// throws ErrorWithCStack "[FontMakerFont] <path>.abc is damaged: ..."; a pixel size that is not a finite
// number above 0, and a line height or texture coordinate that is no finite number, throw ErrorWithCStack
// naming the file. Nothing is kept of a font that throws.
//
// FontCache makes these fonts from names, in the fonts folder it is given
// (the application settings' "\data\fonts\" by default), and keeps them
// as a Cache of capacity 1: a released font stays while it is the only one
// cached. The process's cache (instance) is made on first use and never
// destroyed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/framework/cache.h"
#include "gui/framework/font.h"
#include "utility/text/idstring.h"

class Archive;

namespace kvr {

class GeneralImageParser;
class SimpleTexture;

class FontMakerFont : public Font {
public:
    // path: the virtual path of the files, without extension.
    explicit FontMakerFont(const std::string& path);
    ~FontMakerFont() override;

    Texture* texture() override;
    Glyph glyph_box(std::int32_t code) const override;
    float line_height() const override { return line_height_; }

    std::size_t glyph_count() const { return glyphs_.size(); }
    GeneralImageParser& image() { return *image_; }

private:
    // The glyph file's fields, as above (the archive's range error when it
    // ends too soon).
    void read(::Archive& file, const std::string& name);

    std::vector<Glyph> glyphs_;
    // (code, glyph index), sorted by code.
    std::vector<std::pair<std::int32_t, std::int32_t>> map_;
    float line_height_ = 1.0f;
    std::shared_ptr<SimpleTexture> texture_;
    std::shared_ptr<GeneralImageParser> image_;
};

class FontCache : public Cache<Font> {
public:
    // folder: a virtual path ending in a separator.
    explicit FontCache(std::string folder) : Cache<Font>(1), folder_(std::move(folder)) {}

    static FontCache& instance();

    // A new font for the folder followed by the name's text. Throws what
    // FontMakerFont throws; for a font file that is not there, with the
    // nearest font of the folder after the text ("(did you mean ...?)").
    std::unique_ptr<FontMakerFont> create_font(script::idstring name) const;
    const std::string& folder() const { return folder_; }
    // The application's fonts folder; fonts made before keep their files.
    void set_folder(std::string folder) { folder_ = std::move(folder); }

protected:
    std::unique_ptr<Font> create(script::idstring key) override { return create_font(key); }

private:
    std::string folder_;
};

}  // namespace kvr
