// A texture that is one region of a texture atlas page: drawing it draws
// the page, and texture coordinates made for the region alone are mapped
// onto the page (uv x scale + offset, after the entry's quarter turns and
// wrapping; see render/model/uv_scale_offset_base.h).
//
// The entry's keep flags say whether u (resp. v) may run outside the
// region: with 0 a triangle's coordinates are wrapped into one tile first.
// Rotation 90, 180 or 270 turns the region on the page; other values leave
// it. The page is not owned and must outlive the sub-texture; the
// sub-texture takes the page's format when prepared. Main thread only;
// prepare throws what the page's throws.
#pragma once

#include <cstdint>

#include "render/texture.h"
#include "utility/math/math_types.h"

namespace kvr {

struct AtlasEntry {
    Vector2 uv_scale{1.0f, 1.0f};
    Vector2 uv_offset{0.0f, 0.0f};
    std::uint8_t keep_u = 1;
    std::uint8_t keep_v = 1;
    std::uint32_t rotation = 0;
};

class AtlasSubTexture : public Texture {
public:
    static constexpr std::uint32_t class_id = 0xf84a5c73;

    AtlasSubTexture(script::idstring texture_name, Texture* page, const AtlasEntry& entry)
        : page_(page), entry_(entry) {
        name = texture_name;
    }

    void prepare() override {
        if (page_ == nullptr) return;
        page_->prepare();
        format_ = page_->format();
    }

    const AtlasSubTexture* as_atlas_region() const override { return this; }
    Texture* page() const { return page_; }
    const AtlasEntry& entry() const { return entry_; }
    Vector2 uv_scale() const { return entry_.uv_scale; }
    Vector2 uv_offset() const { return entry_.uv_offset; }

private:
    Texture* page_;
    AtlasEntry entry_;
};

}  // namespace kvr
