// Textures as the render device sees them: a name, a format record and the
// handle the device gives a texture when it acquires it.
//
// Texture is the base of every texture kind; this file also holds
// SimpleTexture (one image producer), CubicTexture (six, face order +x, -x,
// +y, -y, +z, -z) and SimpleRenderTarget, a texture the device can draw
// into. A texture does not own its producers; they must outlive it.
//
// Ownership: a texture belongs to whoever made it. Before a texture is drawn
// it is handed to the device (RenderSystem::acquire_texture); destroying it
// tells the current device to release it. The device-resource handle is the
// device's business: it sets it when it acquires the texture and clears it
// on release.
//
// Main thread only. Nothing here throws.
#pragma once

#include <array>
#include <cstdint>

#include "utility/text/idstring.h"

namespace kvr {

// Pixel format codes: 10 X8R8G8B8, 11 A8R8G8B8, 16 R32F, 18 A32B32G32R32F,
// 19 depth-stencil, 26 shadow map; 27 is a format still to be determined
// (a new render target, a texture whose image was not asked yet).
inline constexpr std::int32_t format_x8r8g8b8 = 10;
inline constexpr std::int32_t format_a8r8g8b8 = 11;
inline constexpr std::int32_t format_depth_stencil = 19;
inline constexpr std::int32_t format_undetermined = 27;

// Bytes of one pixel of a format code 0-26; 0 for 27 and for codes outside
// the table.
std::int32_t bytes_per_pixel(std::int32_t format_code);

struct TextureFormat {
    std::int32_t code = format_undetermined;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Bytes of the top level: bytes per pixel x width x height (0 for a
    // negative size).
    std::int64_t byte_size() const;

    friend bool operator==(const TextureFormat&, const TextureFormat&) = default;
};

class Texture {
public:
    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // Tells the current render device, when there is one, to release it.
    virtual ~Texture();

    const TextureFormat& format() const { return format_; }
    // Makes the image ready and takes its format: the device calls it when
    // it acquires the texture. Throws what the producers' prepare throws.
    virtual void prepare() {}

    script::idstring name;
    // The category the texture database gives it; empty when none.
    script::idstring category;
    // Set by the device that acquired the texture, cleared by its release.
    void* device_resource = nullptr;
    // Raised by the owner when the pixels change, so that the device reads
    // them again.
    std::uint32_t version = 0;

protected:
    TextureFormat format_;
};

class ImageProducer;

// A 2D texture fed by one image producer; its format is 27 until prepared.
class SimpleTexture : public Texture {
public:
    static constexpr std::uint32_t class_id = 0x072b4d37;
    explicit SimpleTexture(ImageProducer* producer) : producer_(producer) {}
    void prepare() override;
    ImageProducer* producer() const { return producer_; }

private:
    ImageProducer* producer_;
};

// A cube texture fed by six image producers, face order +x, -x, +y, -y, +z,
// -z; the format is the first face's.
class CubicTexture : public Texture {
public:
    static constexpr std::uint32_t class_id = 0x2c5d6201;
    static constexpr int face_count = 6;
    // The ending of each face's image name, in face order.
    static constexpr const char* face_suffixes[face_count] = {"_xp", "_xn", "_yp", "_yn", "_zp", "_zn"};

    explicit CubicTexture(const std::array<ImageProducer*, face_count>& faces) : faces_(faces) {}
    void prepare() override;
    ImageProducer* face(int index) const { return faces_[static_cast<std::size_t>(index)]; }

private:
    std::array<ImageProducer*, face_count> faces_;
};

// A texture that can be drawn into. Binding it for drawing sets `drawn`;
// `disable_clear` asks the device not to clear it with its layer.
class SimpleRenderTarget : public Texture {
public:
    SimpleRenderTarget(script::idstring target_name, std::int32_t format_code, std::int32_t width,
                       std::int32_t height);

    void resize(std::int32_t width, std::int32_t height);
    void set_format_code(std::int32_t code) { format_.code = code; }

    bool disable_clear = false;
    bool drawn = false;
};

}  // namespace kvr
