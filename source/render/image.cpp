#include "render/image.h"

#include <algorithm>
#include <cstring>

namespace kvr {

bool is_block_compressed(std::int32_t format_code) {
    return format_code == format_dxt1 || format_code == format_dxt3 || format_code == format_dxt5;
}

std::uint64_t level_bytes(std::int32_t format_code, std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1) return 0;
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    if (is_block_compressed(format_code)) {
        const std::uint64_t block = format_code == format_dxt1 ? 8 : 16;
        return ((w + 3) / 4) * ((h + 3) / 4) * block;
    }
    return static_cast<std::uint64_t>(bytes_per_pixel(format_code)) * w * h;
}

std::int32_t level_side(std::int32_t top, std::int32_t level) {
    if (level >= 31) return 1;
    return std::max(1, top >> level);
}

std::uint64_t Image::level_size(std::int32_t level) const {
    return level_bytes(format.code, level_side(format.width, level), level_side(format.height, level));
}

std::uint64_t Image::face_bytes() const {
    std::uint64_t total = 0;
    for (std::int32_t level = 0; level < mip_count; ++level) total += level_size(level);
    return total;
}

std::uint64_t Image::level_offset(std::int32_t face, std::int32_t level) const {
    std::uint64_t offset = face_bytes() * static_cast<std::uint64_t>(face);
    for (std::int32_t l = 0; l < level; ++l) offset += level_size(l);
    return offset;
}

TextureFormat ImageProducer::image_format() const {
    const Image* current = image();
    return current != nullptr ? current->format : TextureFormat{};
}

std::int32_t ImageProducer::mip_count() const {
    const Image* current = image();
    return current != nullptr ? current->mip_count : 0;
}

std::int32_t ImageProducer::face_count() const {
    const Image* current = image();
    return current != nullptr ? current->face_count : 0;
}

bool ImageProducer::write_pixels(void* destination, std::int32_t level, const TextureFormat& format,
                                 std::int32_t face) const {
    const Image* current = image();
    if (current == nullptr || level < 0 || level >= current->mip_count || face < 0 ||
        face >= current->face_count)
        return false;
    const std::int32_t own = current->format.code;
    const bool rgb32 = (own == format_x8r8g8b8 || own == format_a8r8g8b8) &&
                       (format.code == format_x8r8g8b8 || format.code == format_a8r8g8b8);
    if (format.code != own && !rgb32) return false;
    const std::uint64_t offset = current->level_offset(face, level);
    const std::uint64_t size = current->level_size(level);
    if (offset + size > current->bytes.size()) return false;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::memcpy(out, current->bytes.data() + offset, size);
    if (own == format_x8r8g8b8 && format.code == format_a8r8g8b8) {
        for (std::uint64_t i = 3; i < size; i += 4) out[i] = 0xFF;
    }
    return true;
}

Image CheckerTextureProducer::make_image() {
    Image image;
    image.format = {format_a8r8g8b8, side, side};
    image.bytes.resize(static_cast<std::size_t>(side) * side * 4);
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::int32_t x = 0; x < side; ++x) {
            const std::uint32_t argb = ((x / square + y / square) % 2 == 0) ? light : dark;
            std::memcpy(&image.bytes[(static_cast<std::size_t>(y) * side + x) * 4], &argb, 4);
        }
    }
    return image;
}

void CheckerTextureProducer::prepare() {
    if (!image_) image_ = make_image();
}

}  // namespace kvr
