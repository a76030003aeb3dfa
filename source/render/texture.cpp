#include "render/texture.h"

#include "render/image.h"
#include "render/render_system.h"

namespace kvr {

namespace {

// Bytes per pixel of the format codes 0-26.
constexpr std::int32_t pixel_bytes[] = {1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 4, 4, 1, 2,
                                        2, 2, 4, 8, 16, 4, 1, 1, 1, 1, 1, 1, 4};

}  // namespace

std::int32_t bytes_per_pixel(std::int32_t format_code) {
    if (format_code < 0 || format_code >= static_cast<std::int32_t>(std::size(pixel_bytes))) return 0;
    return pixel_bytes[format_code];
}

std::int64_t TextureFormat::byte_size() const {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::int64_t>(bytes_per_pixel(code)) * width * height;
}

Texture::~Texture() {
    if (RenderSystem* system = RenderSystem::instance()) system->release_texture(this);
}

void SimpleTexture::prepare() {
    if (producer_ == nullptr) return;
    producer_->prepare();
    format_ = producer_->image_format();
}

void CubicTexture::prepare() {
    for (ImageProducer* face : faces_) {
        if (face != nullptr) face->prepare();
    }
    if (faces_[0] != nullptr) format_ = faces_[0]->image_format();
}

SimpleRenderTarget::SimpleRenderTarget(script::idstring target_name, std::int32_t format_code, std::int32_t width,
                                       std::int32_t height) {
    name = target_name;
    format_ = {format_code, width, height};
}

void SimpleRenderTarget::resize(std::int32_t width, std::int32_t height) {
    format_.width = width;
    format_.height = height;
}

}  // namespace kvr
