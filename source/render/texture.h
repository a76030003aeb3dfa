// Textures as the render device sees them: a name, a format record and the
// handle the device gives a texture when it acquires it.
//
// Texture is the base of every texture kind; this file also holds
// SimpleRenderTarget, a texture the device can draw into. Images, texture
// kinds fed by image producers and their loaders build on these.
//
// Ownership: a texture belongs to whoever made it. Before a texture is drawn
// it is handed to the device (RenderSystem::acquire_texture); destroying it
// tells the current device to release it. The device-resource handle is the
// device's business: it sets it when it acquires the texture and clears it
// on release.
//
// Main thread only. Nothing here throws.
#pragma once

#include <cstdint>

#include "utility/idstring.h"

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
