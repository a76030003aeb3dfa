#include "gui/framework/boxed_font.h"

#include <algorithm>
#include <cstring>

#include "utility/text/utf8.h"

namespace kvr {

namespace {

// Level 0 of the image as 32-bit pixels; empty when it has another format.
std::vector<std::uint32_t> pixels_32(const ImageProducer& source, std::int32_t width, std::int32_t height) {
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint32_t> pixels(count);
    TextureFormat wanted{format_a8r8g8b8, width, height};
    if (source.write_pixels(pixels.data(), 0, wanted)) return pixels;
    const Image* image = source.image();
    if (image != nullptr && image->format.code == format_r8g8b8 && image->bytes.size() >= count * 3) {
        const std::uint8_t* in = image->bytes.data();
        for (std::size_t i = 0; i < count; ++i, in += 3)
            pixels[i] = 0xFF000000u | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
        return pixels;
    }
    return {};
}

std::vector<std::pair<std::int32_t, std::int32_t>> table_map(const std::string& table) {
    std::vector<std::pair<std::int32_t, std::int32_t>> map{{32, 1}};
    const char* in = table.data();
    const char* end = in + table.size();
    while (in < end) {
        std::int32_t code = 0;
        const char* next = decode_utf8(in, end, code);
        // The decoder reads a bad byte as U+FFFD: it takes no cell, the
        // character itself does.
        const bool bad =
            code == replacement_character && !(next - in == 3 && std::memcmp(in, "\xEF\xBF\xBD", 3) == 0);
        in = next;
        if (bad || code == 0 || code == 9 || code == 10 || code == 32) continue;
        map.emplace_back(code, static_cast<std::int32_t>(map.size()) + 1);
    }
    // Stable: a character listed twice keeps its first cell.
    std::stable_sort(map.begin(), map.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return map;
}

}  // namespace

SimpleBoxedFont::SimpleBoxedFont(ImageProducer* source) : source_(source) { scan_grid(); }

void SimpleBoxedFont::scan_grid() {
    source_->prepare();
    const TextureFormat format = source_->image_format();
    const std::int32_t width = format.width;
    const std::int32_t height = format.height;
    if (width <= 0 || height <= 0) {
        source_->release_data();
        return;
    }
    const std::vector<std::uint32_t> pixels = pixels_32(*source_, width, height);
    source_->release_data();
    if (pixels.empty()) return;

    constexpr std::uint32_t rgb = 0x00FFFFFF;
    const std::uint32_t key = pixels[0] & rgb;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    bool seeking_separator = true;
    float top = 0.0f;
    std::size_t band = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        bool previous_key = false;
        bool separator = false;
        float left = -1.0f;
        const std::uint32_t* row =
            pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            if ((row[x] & rgb) != key) {
                previous_key = false;
                continue;
            }
            if (seeking_separator) {
                if (previous_key) separator = true;
            } else {
                const float at = static_cast<float>(x) / w;
                if (left >= 0.0f) {
                    cells_.push_back({left + 1.0f / w, top, at, 0.0f});
                    ++band;
                }
                left = at;
            }
            previous_key = true;
        }
        if (!seeking_separator) {
            if (band == 0) break;
            seeking_separator = true;
        }
        if (separator) {
            const float v = static_cast<float>(y) / h;
            for (std::size_t i = cells_.size() - band; i < cells_.size(); ++i) cells_[i][3] = v;
            band = 0;
            top = v;
            seeking_separator = false;
        }
    }
}

void SimpleBoxedFont::prepare() {
    source_->prepare();
    const Image* source = source_->image();
    if (source == nullptr) return;
    Image keyed;
    keyed.format = source->format;
    const std::uint64_t size = source->level_size(0);
    if (size > source->bytes.size()) return;
    keyed.bytes.assign(source->bytes.begin(), source->bytes.begin() + static_cast<std::ptrdiff_t>(size));
    const std::int32_t bytes = bytes_per_pixel(keyed.format.code);
    if ((bytes == 4 || bytes == 2 || bytes == 1) && keyed.bytes.size() >= static_cast<std::size_t>(bytes)) {
        std::uint8_t* data = keyed.bytes.data();
        const std::size_t step = static_cast<std::size_t>(bytes);
        std::uint8_t first[4];
        std::memcpy(first, data, step);
        for (std::size_t at = 0; at + step <= keyed.bytes.size(); at += step)
            if (std::memcmp(data + at, first, step) == 0) std::memset(data + at, 0, step);
    }
    keyed_ = std::move(keyed);
}

void SimpleBoxedFont::release_data() {
    keyed_.reset();
    source_->release_data();
}

Font::Glyph SimpleBoxedFont::glyph_box(std::int32_t code) const {
    if (cells_.empty()) return {};
    std::int32_t n = glyph_index(code);
    if (n < 0 || static_cast<std::size_t>(n) >= cells_.size()) n = 0;
    const Cell& cell = cells_[static_cast<std::size_t>(n)];
    Glyph glyph{cell[0], cell[1], cell[2], cell[3], 0.0f, 0.0f};
    const float cell_height = cell[3] - cell[1];
    if (cell_height > 0.0001f) glyph.width = glyph.advance = (cell[2] - cell[0]) / cell_height;
    return glyph;
}

BoxedTabledFont::BoxedTabledFont(ImageProducer* source, const std::string& table)
    : SimpleBoxedFont(source), map_(table_map(table)) {}

std::int32_t BoxedTabledFont::glyph_index(std::int32_t code) const {
    const auto found = std::lower_bound(map_.begin(), map_.end(), code,
                                        [](const auto& pair, std::int32_t c) { return pair.first < c; });
    return found != map_.end() && found->first == code ? found->second : 0;
}

}  // namespace kvr
