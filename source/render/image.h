// Images and the producers that feed textures with them.
//
// An Image is the decoded content of an image file or a made-up picture:
// the top level's format record, its mip-level count, its face count (6 for
// a cube, faces in the order +x, -x, +y, -y, +z, -z) and the bytes of every
// level of every face, face after face, each face from its largest level
// down. Block-compressed levels (the DXT codes) are kept as their blocks;
// nothing here decodes them.
//
// An ImageProducer is what a texture reads its image from: prepare makes the
// image (a parser reads its file there), release_data frees the bytes until
// the next prepare, and write_pixels hands one level of one face to the
// render device in the format the device asks for. The producer belongs to
// whoever made it; textures only point to it.
//
// The format codes are those of texture.h, with the ones images use named
// below (docs/images.md). Main thread only. prepare throws what reading
// throws; the rest throws nothing but allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "render/texture.h"

namespace kvr {

class PersistentObject;

inline constexpr std::int32_t format_a8 = 0;
inline constexpr std::int32_t format_l8 = 1;
inline constexpr std::int32_t format_r5g6b5 = 3;
inline constexpr std::int32_t format_x1r5g5b5 = 4;
inline constexpr std::int32_t format_a1r5g5b5 = 5;
inline constexpr std::int32_t format_a4r4g4b4 = 6;
inline constexpr std::int32_t format_a8l8 = 7;
inline constexpr std::int32_t format_r8g8b8 = 9;
inline constexpr std::int32_t format_dxt1 = 20;
inline constexpr std::int32_t format_dxt3 = 21;
inline constexpr std::int32_t format_dxt5 = 22;

bool is_block_compressed(std::int32_t format_code);
// Bytes of one level of that size: whole 4x4 blocks for the DXT codes,
// bytes per pixel x width x height otherwise; 0 for a code without a size
// or a size below 1.
std::uint64_t level_bytes(std::int32_t format_code, std::int32_t width, std::int32_t height);
// A level's side: the top side halved level times, at least 1.
std::int32_t level_side(std::int32_t top, std::int32_t level);

struct Image {
    TextureFormat format;
    std::int32_t mip_count = 1;
    std::int32_t face_count = 1;
    std::vector<std::uint8_t> bytes;

    // Bytes of every level of one face.
    std::uint64_t face_bytes() const;
    // Where level `level` of face `face` begins in `bytes`.
    std::uint64_t level_offset(std::int32_t face, std::int32_t level) const;
    std::uint64_t level_size(std::int32_t level) const;
};

class ImageProducer {
public:
    ImageProducer() = default;
    ImageProducer(const ImageProducer&) = delete;
    ImageProducer& operator=(const ImageProducer&) = delete;
    virtual ~ImageProducer() = default;

    // Makes the image when it is not there.
    virtual void prepare() = 0;
    // Frees the image's bytes; prepare makes them again.
    virtual void release_data() = 0;
    // The prepared image; null before prepare and after release_data.
    virtual const Image* image() const = 0;
    // The producer as an archived object; null for kinds archives do not
    // hold.
    virtual PersistentObject* archived_object() { return nullptr; }
    const PersistentObject* archived_object() const {
        return const_cast<ImageProducer*>(this)->archived_object();
    }

    // The top level's format record; the code 27 while there is no image.
    TextureFormat image_format() const;
    std::int32_t mip_count() const;
    std::int32_t face_count() const;
    // Writes the level of the face in the format's code: the image's own
    // code is copied as it is, and X8R8G8B8 and A8R8G8B8 turn into each
    // other (alpha 255 from X8R8G8B8). False, and nothing written, for any
    // other code, a level or face the image does not have, or no image.
    bool write_pixels(void* destination, std::int32_t level, const TextureFormat& format,
                      std::int32_t face = 0) const;
};

// An image producer over an image its owner fills; release_data keeps it.
class ImageDataProducer : public ImageProducer {
public:
    ImageDataProducer() = default;
    explicit ImageDataProducer(Image image) : image_(std::move(image)) {}
    void prepare() override {}
    void release_data() override {}
    const Image* image() const override { return &image_; }
    Image& data() { return image_; }

private:
    Image image_;
};

// The checker board that stands in for an image whose file is missing:
// 32 x 32 A8R8G8B8 pixels, 4-pixel squares of magenta and black, one level.
class CheckerTextureProducer : public ImageProducer {
public:
    static constexpr std::int32_t side = 32;
    static constexpr std::int32_t square = 4;
    static constexpr std::uint32_t light = 0xFFFF00FF;
    static constexpr std::uint32_t dark = 0xFF000000;

    void prepare() override;
    void release_data() override { image_.reset(); }
    const Image* image() const override { return image_ ? &*image_ : nullptr; }

    static Image make_image();

private:
    std::optional<Image> image_;
};

}  // namespace kvr
