// Script textures: textures and render targets that scripts make through the
// application's member "create_texture" and hand to native members that
// take a texture (the application's "render" draws into a render target).
//
//     create_texture("render_target", width, height)  a render target
//     create_texture("texture", width, height)        a blank texture
//
// Both are A8R8G8B8; sizes are numbers truncated toward zero. Scripts see
// them as TextureWrapper values without members of their own.
//
// Ownership: the application keeps every script texture in its list and
// deletes one when the last script value of it goes (release_handler;
// without one the texture deletes itself). The texture or target inside
// belongs to the script texture.
//
// Failures: create answers null for any other kind (also none); a size
// that is missing or outside 1 to 8192 throws TSError "[ScriptableTexture]
// ...". Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "render/texture_wrapper.h"
#include "script/script_value.h"

namespace kvr {
class SimpleRenderTarget;
class Texture;
}  // namespace kvr

class ScriptableTextureBase : public kvr::TextureWrapper {
public:
    // The largest width or height.
    static constexpr std::int32_t max_size = 8192;

    // Set by the application: takes the texture out of its list and deletes
    // it once scripts let go of it.
    inline static void (*release_handler)(ScriptableTextureBase* texture) = nullptr;

    // The kind is the list's first value (see above); null for another kind.
    static std::unique_ptr<ScriptableTextureBase> create(const kvr::script::ArgumentList& list);

    ~ScriptableTextureBase() override;

    void on_unregistered() override;

    kvr::Texture& texture() const { return *texture_; }
    kvr::Texture* wrapped_texture() const override { return texture_.get(); }
    // The target drawing goes to; null for a plain texture.
    virtual kvr::SimpleRenderTarget* render_target() const { return nullptr; }

protected:
    explicit ScriptableTextureBase(std::unique_ptr<kvr::Texture> texture);

private:
    std::unique_ptr<kvr::Texture> texture_;
};

class ScriptableRenderTarget final : public ScriptableTextureBase {
public:
    ScriptableRenderTarget(std::int32_t width, std::int32_t height);
    kvr::SimpleRenderTarget* render_target() const override;
};

class ScriptableTexture final : public ScriptableTextureBase {
public:
    ScriptableTexture(std::int32_t width, std::int32_t height);
};
