// The fixed-width font over fontconfig and FreeType (mono_font.h).
#include "platform/window/mono_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

namespace kvr::platform {

struct MonoFont::Faces {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Faces() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

namespace {

struct FontFile {
    std::string path;
    int index = 0;
};

// What fontconfig picks for "monospace"; an empty path when it has nothing.
// A configuration of its own, freed again, so that nothing stays behind.
FontFile monospace_file() {
    FontFile found;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return found;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"))) {
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
                found.path = reinterpret_cast<const char*>(file);
                if (FcPatternGetInteger(match, FC_INDEX, 0, &found.index) != FcResultMatch) found.index = 0;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return found;
}

std::int32_t pixels(FT_Pos value) { return static_cast<std::int32_t>((value + 32) >> 6); }

}  // namespace

std::unique_ptr<MonoFont> MonoFont::load(std::int32_t cell_height, std::string& error) {
    const FontFile file = monospace_file();
    if (file.path.empty()) {
        error = "No fixed-width font found (fontconfig names none for \"monospace\")";
        return nullptr;
    }
    auto faces = std::make_unique<Faces>();
    if (FT_Init_FreeType(&faces->library) != 0) {
        faces->library = nullptr;
        error = "FreeType does not start";
        return nullptr;
    }
    if (FT_New_Face(faces->library, file.path.c_str(), file.index, &faces->face) != 0) {
        faces->face = nullptr;
        error = "Cannot read the font " + file.path;
        return nullptr;
    }
    // Fontconfig answers its nearest font when no fixed-width one is there.
    if (!FT_IS_FIXED_WIDTH(faces->face)) {
        error = "No fixed-width font found (fontconfig names " + file.path + ")";
        return nullptr;
    }
    // An X11 bitmap font (PCF, BDF) is fixed-width but has one size only.
    if (!FT_IS_SCALABLE(faces->face)) {
        error =
            "No fixed-width font found (fontconfig names " + file.path +
            ", a bitmap font: the text needs one with outlines, such as a TrueType, OpenType or Type 1 font)";
        return nullptr;
    }
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    request.height = static_cast<FT_Long>(cell_height) * 64;
    if (FT_Request_Size(faces->face, &request) != 0) {
        error = "Cannot size the font " + file.path;
        return nullptr;
    }
    return std::unique_ptr<MonoFont>(new MonoFont(std::move(faces), file.path, cell_height));
}

MonoFont::MonoFont(std::unique_ptr<Faces> faces, std::string file, std::int32_t cell_height)
    : faces_(std::move(faces)), file_(std::move(file)) {
    const FT_Size_Metrics& metrics = faces_->face->size->metrics;
    ascent_ = pixels(metrics.ascender);
    // Whole pixels above and below the baseline may come to a pixel more
    // than the cell; lines are that far apart, so that none draws over
    // another.
    line_height_ = std::max(cell_height, ascent_ + pixels(-metrics.descender));
    advance_ = pixels(metrics.max_advance);
    // The hinted advance of a glyph is what the pen moves by.
    if (FT_Load_Char(faces_->face, 'M', FT_LOAD_TARGET_LIGHT) == 0)
        advance_ = pixels(faces_->face->glyph->advance.x);
    if (advance_ < 1) advance_ = 1;
}

MonoFont::~MonoFont() = default;

const MonoGlyph& MonoFont::glyph(char32_t character) {
    if (const auto found = glyphs_.find(character); found != glyphs_.end()) return found->second;
    MonoGlyph& made = glyphs_[character];
    FT_Face face = faces_->face;
    if (FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return made;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return made;
    made.width = static_cast<std::int32_t>(bitmap.width);
    made.height = static_cast<std::int32_t>(bitmap.rows);
    made.left = face->glyph->bitmap_left;
    made.top = face->glyph->bitmap_top;
    made.coverage.resize(static_cast<std::size_t>(made.width) * static_cast<std::size_t>(made.height));
    for (std::int32_t row = 0; row < made.height; ++row) {
        // The pitch is negative for bitmaps stored bottom row first.
        const unsigned char* source =
            bitmap.pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch
                              : bitmap.buffer + static_cast<std::ptrdiff_t>(made.height - 1 - row) *
                                                    -static_cast<std::ptrdiff_t>(bitmap.pitch);
        std::memcpy(&made.coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(made.width)],
                    source, static_cast<std::size_t>(made.width));
    }
    return made;
}

}  // namespace kvr::platform
