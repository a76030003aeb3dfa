#include "gui/framework/font_maker_font.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "render/general_image_parser.h"
#include "render/texture.h"
#include "utility/files/archive_values.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/text/near_name.h"
#include "utility/text/number_text.h"

namespace kvr {

namespace {

// A number of the file that sizes or places glyphs: one that is no finite
// number (or, for the pixel size, not above 0) would make every glyph's
// size or place none, and the text would vanish without a word.
// A finite number may still size a glyph beyond any float (a quotient that
// overflows): that is said as such.
[[noreturn]] void refuse_number(const std::string& file, const std::string& what, float value,
                                const char* fault = nullptr) {
    const char* const said = fault != nullptr              ? fault
                             : what == "pixel size"        ? "is not a finite number above 0"
                                                           : "is not a finite number";
    throw ErrorWithCStack("[FontMakerFont] " + file + ": the " + what + " (" + format_general(value, 9) + ") " +
                          said);
}

constexpr const char* overflows = "makes a size beyond any number (it overflows over the pixel size)";

float checked_pixel_size(const std::string& file, float pixel_size) {
    // So small a size that 1 / S overflows would make every glyph endless.
    if (!std::isfinite(pixel_size) || !(pixel_size > 0.0f)) refuse_number(file, "pixel size", pixel_size);
    if (!std::isfinite(1.0f / pixel_size)) refuse_number(file, "pixel size", pixel_size, overflows);
    return pixel_size;
}

std::vector<Font::Glyph> read_glyphs(Archive& file, float pixel_size, const std::string& name) {
    const auto count = read_value<std::uint32_t>(file);
    constexpr std::uint64_t record_bytes = 24;
    // The count is outside data: check the records are there before
    // reserving room for them.
    require_bytes(file, count, record_bytes);
    std::vector<Font::Glyph> glyphs;
    glyphs.reserve(count);
    const float scale = 1.0f / pixel_size;
    for (std::uint32_t i = 0; i < count; ++i) {
        Font::Glyph glyph;
        glyph.left = read_value<float>(file);
        glyph.top = read_value<float>(file);
        glyph.right = read_value<float>(file);
        glyph.bottom = read_value<float>(file);
        for (const float corner : {glyph.left, glyph.top, glyph.right, glyph.bottom}) {
            if (!std::isfinite(corner))
                refuse_number(name, "texture coordinate of glyph " + std::to_string(i), corner);
        }
        read_value<std::uint16_t>(file);
        const auto width_pixels = static_cast<float>(read_value<std::int16_t>(file));
        const auto advance_pixels = static_cast<float>(read_value<std::int16_t>(file));
        glyph.width = width_pixels * scale;
        glyph.advance = advance_pixels * scale;
        if (!std::isfinite(glyph.width))
            refuse_number(name, "width of glyph " + std::to_string(i), width_pixels, overflows);
        if (!std::isfinite(glyph.advance))
            refuse_number(name, "advance of glyph " + std::to_string(i), advance_pixels, overflows);
        read_value<std::uint16_t>(file);
        glyphs.push_back(glyph);
    }
    return glyphs;
}

}  // namespace

FontMakerFont::FontMakerFont(const std::string& path) {
    Archive file = VirtualFileSystem::open_file(path + ".abc", "r");
    if (file.store() == nullptr) throw ErrorWithCStack("[FontMakerFont]Cant find abc file (" + path + ")");
    image_ = std::make_shared<GeneralImageParser>(path);
    texture_ = std::make_shared<SimpleTexture>(image_.get());

    const std::string name = path + ".abc";
    try {
        read(file, name);
    } catch (const std::range_error&) {
        // The archive's words name no font; the font's own file does.
        throw ErrorWithCStack("[FontMakerFont] " + name + " is damaged: " +
                              (file.size() == 0 ? "it is empty" : "it ends before all it describes"));
    }
}

void FontMakerFont::read(Archive& file, const std::string& name) {
    const auto version = read_value<std::uint32_t>(file);
    if (version == 5) {
        const float pixel_size = checked_pixel_size(name, read_value<float>(file));
        read_value<std::uint64_t>(file);
        const auto line_pixels = read_value<float>(file);
        // Finite over a size below 1 may still overflow.
        if (!std::isfinite(line_pixels)) refuse_number(name, "line height", line_pixels);
        if (!std::isfinite(line_pixels / pixel_size)) refuse_number(name, "line height", line_pixels, overflows);
        line_height_ = line_pixels / pixel_size;
        const auto highest = read_value<std::uint16_t>(file);
        for (std::int32_t code = 0; code <= highest; ++code) {
            const auto entry = read_value<std::uint16_t>(file);
            if (entry != 0) map_.emplace_back(code, entry);
        }
        std::sort(map_.begin(), map_.end());
        glyphs_ = read_glyphs(file, pixel_size, name);
    } else if (version == 4) {
        const float pixel_size =
            checked_pixel_size(name, static_cast<float>(read_value<std::uint32_t>(file)));
        read_value<std::uint32_t>(file);
        read_value<std::uint64_t>(file);
        const std::int32_t first = read_value<std::uint16_t>(file);
        read_value<std::uint16_t>(file);
        glyphs_ = read_glyphs(file, pixel_size, name);
        map_.reserve(glyphs_.size());
        for (std::size_t i = 0; i < glyphs_.size(); ++i)
            map_.emplace_back(first + static_cast<std::int32_t>(i), static_cast<std::int32_t>(i));
    }
}

// The texture points at the image parser: it goes first.
FontMakerFont::~FontMakerFont() {
    texture_.reset();
    image_.reset();
}

Texture* FontMakerFont::texture() { return texture_.get(); }

Font::Glyph FontMakerFont::glyph_box(std::int32_t code) const {
    const auto found = std::lower_bound(map_.begin(), map_.end(), code,
                                        [](const auto& pair, std::int32_t c) { return pair.first < c; });
    std::size_t index = 0;
    if (found != map_.end() && found->first == code) index = static_cast<std::size_t>(found->second);
    // A table entry past the glyphs falls back like an unlisted code.
    if (index >= glyphs_.size()) index = 0;
    return glyphs_.empty() ? Glyph{} : glyphs_[index];
}

FontCache& FontCache::instance() {
    static FontCache* const cache = new FontCache("\\data\\fonts\\");
    return *cache;
}

std::unique_ptr<FontMakerFont> FontCache::create_font(script::idstring name) const {
    const std::string path = folder_ + name.text();
    try {
        return std::make_unique<FontMakerFont>(path);
    } catch (const ErrorWithCStack& error) {
        // A misspelt name: the font of the folder that was meant.
        if (!VirtualFileSystem::exists() || VirtualFileSystem::instance().exists(path + ".abc")) throw;
        std::vector<std::string> files;
        VirtualFileSystem::instance().list(files, folder_, "*.abc", false);
        std::vector<std::string> names;
        for (const std::string& file : files) names.push_back(remove_extension(file));
        const std::string hint =
            did_you_mean(name.text(), std::vector<std::string_view>(names.begin(), names.end()));
        if (hint.empty()) throw;
        throw ErrorWithCStack(error.what() + hint);
    }
}

}  // namespace kvr
