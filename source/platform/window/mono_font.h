// A fixed-width font for what the window layer draws itself (the error
// window): the system's monospace font as fontconfig names it, read and
// turned into grey glyphs by FreeType.
//
// The font's size is its cell height in pixels (ascent and descent
// together), as a Windows font's positive height is; lines are
// line_height() apart, the cell or a pixel more where the hinted ascent and
// descent round up past it. Every glyph advances the pen by advance().
// Glyphs are made on first use and kept. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvr::platform {

struct MonoGlyph {
    // Coverage 0 to 255, `width` by `height`, row by row; its top-left
    // corner is `left` to the right of the pen and `top` above the baseline.
    std::vector<std::uint8_t> coverage;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
};

class MonoFont {
public:
    // Null when no fixed-width font is found (fontconfig has none, or what
    // it names is not fixed-width or does not read); `error` then says why.
    static std::unique_ptr<MonoFont> load(std::int32_t cell_height, std::string& error);

    MonoFont(const MonoFont&) = delete;
    MonoFont& operator=(const MonoFont&) = delete;
    ~MonoFont();

    const std::string& file() const { return file_; }
    std::int32_t line_height() const { return line_height_; }
    std::int32_t ascent() const { return ascent_; }
    std::int32_t advance() const { return advance_; }

    // The font's own "missing" glyph for a character it lacks; an empty
    // glyph when FreeType cannot draw it.
    const MonoGlyph& glyph(char32_t character);

private:
    struct Faces;
    MonoFont(std::unique_ptr<Faces> faces, std::string file, std::int32_t cell_height);

    std::unique_ptr<Faces> faces_;
    std::string file_;
    std::int32_t line_height_ = 0;
    std::int32_t ascent_ = 0;
    std::int32_t advance_ = 0;
    std::unordered_map<char32_t, MonoGlyph> glyphs_;
};

}  // namespace kvr::platform
