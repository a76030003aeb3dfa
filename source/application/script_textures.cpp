#include "application/script_textures.h"

#include <string>

#include "render/texture.h"
#include "script/interned_name.h"
#include "script/script_error.h"

using kvr::script::interned;

namespace {

// A texture of a size and format and no image yet.
class BlankTexture final : public kvr::Texture {
public:
    BlankTexture(std::int32_t width, std::int32_t height) { format_ = {kvr::format_a8r8g8b8, width, height}; }
};

// The list's value at index as a size; throws for none or one out of range.
std::int32_t size_argument(const kvr::script::ArgumentList& list, std::size_t index) {
    const float size = index < list.size() ? list[index].to_number() : 0.0f;
    // Written so that NaN fails too.
    if (!(size >= 1.0f && size < static_cast<float>(ScriptableTextureBase::max_size + 1))) {
        throw kvr::script::TSError("[ScriptableTexture] create_texture(kind, width, height) needs a width and a "
                                   "height from 1 to " +
                                   std::to_string(ScriptableTextureBase::max_size));
    }
    return static_cast<std::int32_t>(size);
}

}  // namespace

std::unique_ptr<ScriptableTextureBase> ScriptableTextureBase::create(const kvr::script::ArgumentList& list) {
    if (list.empty()) return nullptr;
    const kvr::script::idstring kind = list.front().to_id();
    if (kind != interned<"render_target">() && kind != interned<"texture">()) return nullptr;
    const std::int32_t width = size_argument(list, 1);
    const std::int32_t height = size_argument(list, 2);
    if (kind == interned<"render_target">()) return std::make_unique<ScriptableRenderTarget>(width, height);
    return std::make_unique<ScriptableTexture>(width, height);
}

ScriptableTextureBase::ScriptableTextureBase(std::unique_ptr<kvr::Texture> texture) : texture_(std::move(texture)) {}

ScriptableTextureBase::~ScriptableTextureBase() = default;

void ScriptableTextureBase::on_unregistered() {
    if (release_handler != nullptr) {
        release_handler(this);
    } else {
        delete this;
    }
}

ScriptableRenderTarget::ScriptableRenderTarget(std::int32_t width, std::int32_t height)
    : ScriptableTextureBase(
          std::make_unique<kvr::SimpleRenderTarget>(kvr::script::idstring(), kvr::format_a8r8g8b8, width, height)) {}

kvr::SimpleRenderTarget* ScriptableRenderTarget::render_target() const {
    return static_cast<kvr::SimpleRenderTarget*>(&texture());
}

ScriptableTexture::ScriptableTexture(std::int32_t width, std::int32_t height)
    : ScriptableTextureBase(std::make_unique<BlankTexture>(width, height)) {}
