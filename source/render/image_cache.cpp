#include "render/image_cache.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "render/general_image_parser.h"
#include "render/image.h"
#include "render/texture.h"
#include "utility/files/Archive.h"

namespace kvr {

namespace {

// One channel of `bits` bits widened to 8.
std::uint8_t widen(std::uint32_t value, int bits) {
    const std::uint32_t top = (1u << bits) - 1u;
    return static_cast<std::uint8_t>((value & top) * 255u / top);
}

// The pixel as B, G, R, A; false for a format without a rule.
bool to_bgra(std::int32_t format, const std::uint8_t* in, std::uint8_t* out) {
    // 16-bit formats are little-endian words.
    const std::uint32_t word = cached_pixel_size(format) == 2 ? (in[0] | static_cast<std::uint32_t>(in[1]) << 8) : 0;
    switch (format) {
        case format_l8:
            out[0] = out[1] = out[2] = in[0];
            out[3] = 255;
            return true;
        case format_a8:
            out[0] = out[1] = out[2] = 0;
            out[3] = in[0];
            return true;
        case format_a8l8:
            out[0] = out[1] = out[2] = in[0];
            out[3] = in[1];
            return true;
        case format_r8g8b8:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
            return true;
        case format_r5g6b5:
            out[0] = widen(word, 5);
            out[1] = widen(word >> 5, 6);
            out[2] = widen(word >> 11, 5);
            out[3] = 255;
            return true;
        case format_x1r5g5b5:
        case format_a1r5g5b5:
            out[0] = widen(word, 5);
            out[1] = widen(word >> 5, 5);
            out[2] = widen(word >> 10, 5);
            out[3] = format == format_x1r5g5b5 || (word & 0x8000u) != 0 ? 255 : 0;
            return true;
        case format_a4r4g4b4:
            out[0] = widen(word, 4);
            out[1] = widen(word >> 4, 4);
            out[2] = widen(word >> 8, 4);
            out[3] = widen(word >> 12, 4);
            return true;
        default:
            return false;
    }
}

}  // namespace

std::int32_t cached_pixel_size(std::int32_t format) {
    if (format < 0 || format >= format_undetermined || is_block_compressed(format)) return 0;
    return bytes_per_pixel(format);
}

std::unique_ptr<CachedImage> ImageCache::read(script::idstring name, std::int32_t format_request) {
    GeneralImageParser parser(name.text(), search_path_);
    if (parser.locate().empty()) {
        last_error_ = "[ImageCache] Cannot find image " + name.text();
        return nullptr;
    }
    try {
        parser.prepare();
    } catch (const std::exception& error) {
        last_error_ = error_text(error);
        return nullptr;
    }
    const Image& image = *parser.image();
    auto record = std::make_unique<CachedImage>();
    record->format = image.format.code;
    record->width = image.format.width;
    record->height = image.format.height;
    record->bytes_per_pixel = cached_pixel_size(record->format);
    record->from_file = true;
    record->format_request = format_request;
    const std::uint64_t bytes = level_bytes(record->format, record->width, record->height);
    if (record->bytes_per_pixel == 0 || bytes == 0 || image.bytes.size() < bytes) {
        last_error_ = "[ImageCache] " + name.text() + ": block-compressed or empty images cannot be read";
        return nullptr;
    }
    record->pixels.assign(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(bytes));
    if (format_request != format_a8r8g8b8 || record->bytes_per_pixel == 4) return record;

    std::vector<std::uint8_t> converted(static_cast<std::size_t>(record->width) *
                                        static_cast<std::size_t>(record->height) * 4);
    const auto pixels = static_cast<std::size_t>(record->width) * static_cast<std::size_t>(record->height);
    const auto step = static_cast<std::size_t>(record->bytes_per_pixel);
    for (std::size_t i = 0; i < pixels; ++i) {
        if (!to_bgra(record->format, record->pixels.data() + i * step, converted.data() + i * 4)) {
            last_error_ = "[ImageCache] " + name.text() + ": its pixel format has no A8R8G8B8 form";
            return nullptr;
        }
    }
    record->pixels = std::move(converted);
    record->format = format_a8r8g8b8;
    record->bytes_per_pixel = 4;
    return record;
}

CachedImage* ImageCache::get_image(script::idstring name, std::int32_t format_request) {
    if (CachedImage* known = find(name)) return known;
    std::unique_ptr<CachedImage> record = read(name, format_request);
    if (!record) return nullptr;
    CachedImage* stored = record.get();
    images_.emplace(name, std::move(record));
    return stored;
}

CachedImage* ImageCache::find(script::idstring name) const {
    const auto found = images_.find(name);
    return found != images_.end() ? found->second.get() : nullptr;
}

CachedImage* ImageCache::create_image(script::idstring name, std::int32_t format, std::int32_t width,
                                      std::int32_t height) {
    const std::int32_t size = cached_pixel_size(format);
    if (find(name) != nullptr || size == 0 || width < 1 || height < 1) return nullptr;
    auto record = std::make_unique<CachedImage>();
    record->format = format;
    record->width = width;
    record->height = height;
    record->bytes_per_pixel = size;
    record->format_request = format;
    record->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(size),
                          0);
    CachedImage* stored = record.get();
    images_.emplace(name, std::move(record));
    return stored;
}

void ImageCache::remove(script::idstring name) { images_.erase(name); }

std::int32_t ImageCache::reload(bool keep_sizes) {
    std::int32_t changed = 0;
    for (auto& [name, record] : images_) {
        if (!record->from_file) continue;
        std::unique_ptr<CachedImage> fresh = read(name, record->format_request);
        if (!fresh) continue;
        const bool same = fresh->format == record->format && fresh->width == record->width &&
                          fresh->height == record->height;
        if (same) {
            std::copy(fresh->pixels.begin(), fresh->pixels.end(), record->pixels.begin());
        } else if (keep_sizes) {
            continue;
        } else {
            record = std::move(fresh);
        }
        ++changed;
    }
    return changed;
}

std::unique_ptr<ImageCache> ImageCache::deep_copy() const {
    auto copy = std::make_unique<ImageCache>(search_path_);
    for (const auto& [name, record] : images_) copy->images_.emplace(name, std::make_unique<CachedImage>(*record));
    return copy;
}

}  // namespace kvr
