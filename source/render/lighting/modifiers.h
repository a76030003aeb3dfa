// The texture generator's image passes: clipper, combiner, model, image
// reader and texture filter, with the parameters their elements give.
//
// - clipper: fills the area below a script-given polyline (cleared first
//   unless `clear` is false);
// - combiner: a full-target triangle over bound render targets, the
//   building block of post-processing chains; its set answers `depth`,
//   `depth_clip_space` and `depth_clip_space_state` (the clip-space depth
//   of a point `depth` in front of the camera);
// - model: redraws a script-given model;
// - image_reader: copies its `src` target into memory each time it is
//   drawn, so that scripts can read its pixels;
// - texture_filter: samples its source through up to four taps of a named
//   filter, as shader variables and, with `bake_filter_taps`, baked into
//   the four coordinate sets.
//
// Texture bindings name render targets; one that is not found takes the
// instance's default source. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/custom_sp.h"
#include "render/lighting/pass_geometry.h"
#include "render/lighting/texture_generator.h"

namespace tg {

class ClipperModifierParameters : public ModifierParameters {
public:
    bool parse(const kvr::XMLNode& element) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstance& instance) const override;
    bool clear = true;
};

class ImageReaderModifierParameters : public ModifierParameters {
public:
    bool parse(const kvr::XMLNode& element) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstance& instance) const override;
    idstring source;
};

class TextureFilterModifierParameters : public ModifierParameters {
public:
    // Refuses an element without `src` or `filter`.
    bool parse(const kvr::XMLNode& element) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstance& instance) const override;
    idstring source;
    idstring filter;
    bool bake_taps = true;
};

class CombinerModifierParameters : public ModifierParameters {
public:
    bool parse(const kvr::XMLNode& element) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstance& instance) const override;
    float depth = 0.0f;
    // In channel order.
    std::vector<TextureChannelBinding> bindings;
};

class ModelModifierParameters : public CombinerModifierParameters {
public:
    std::unique_ptr<Modifier> create_modifier(EffectInstance& instance) const override;
};

// The texture of each binding: the named target, else the default source.
kvr::Texture* bound_texture(const EffectInstance& instance, const TextureChannelBinding& binding);

class ClipperModifier : public Modifier {
public:
    ClipperModifier(EffectInstance& instance, const ClipperModifierParameters& parameters);
    void render(EffectInstance& instance, kvr::RenderDevice* device) override;
    std::unique_ptr<kvr::script::LibraryHelper> create_script_interface() override;

    ClipperGeometry geometry;
    bool clear;
};

class CombinerModifier : public Modifier {
public:
    class DepthSP final : public kvr::StaticCustomSPSet<DepthSP> {
    public:
        explicit DepthSP(const CombinerModifier& owner) : owner_(owner) {}
        static void declare_variables(kvr::CustomSPTable& table);
        float float_value(idstring name) override;
        // depth_clip_space_state: the float's bits.
        std::int32_t state_value(idstring name) override;

    private:
        const CombinerModifier& owner_;
    };

    CombinerModifier(EffectInstance& instance, const CombinerModifierParameters& parameters);
    kvr::CustomSP* custom_sp() override { return &depth_sp; }
    void render(EffectInstance& instance, kvr::RenderDevice* device) override;
    void forget_texture(const kvr::Texture* texture) override;

    // The clip-space depth of a point `depth` in front of the environment's
    // camera; 0 without a camera or at depth 0.
    float depth_clip_space() const;

    DepthSP depth_sp;
    float depth;
    SquareGeometry geometry;
};

class ModelModifier : public Modifier {
public:
    ModelModifier(EffectInstance& instance, const CombinerModifierParameters& parameters);
    void render(EffectInstance& instance, kvr::RenderDevice* device) override;
    void forget_texture(const kvr::Texture* texture) override;
    std::unique_ptr<kvr::script::LibraryHelper> create_script_interface() override;

    ModelGeometry geometry;
};

class ImageReaderModifier : public Modifier {
public:
    ImageReaderModifier(EffectInstance& instance, const ImageReaderModifierParameters& parameters);
    void render(EffectInstance& instance, kvr::RenderDevice* device) override;
    void forget_texture(const kvr::Texture* texture) override;
    std::unique_ptr<kvr::script::LibraryHelper> create_script_interface() override;

    std::int32_t width() const;
    std::int32_t height() const;
    // (r, g, b) of the pixel from the last read: R32 as (f, f, f),
    // A8R8G8B8 divided by 255; the zero vector for another format, no
    // source or a pixel outside the image.
    kvr::Vector3 get_pixel(std::int32_t x, std::int32_t y) const;

    kvr::SimpleRenderTarget* source = nullptr;
    std::vector<std::uint8_t> buffer;
};

class TextureFilterModifier : public Modifier {
public:
    class FilterCustomSP final : public kvr::StaticCustomSPSet<FilterCustomSP> {
    public:
        explicit FilterCustomSP(TextureFilterModifier& owner) : owner_(owner) {}
        static void declare_variables(kvr::CustomSPTable& table);
        float float_value(idstring name) override;
        const kvr::Vector3& vector_value(idstring name) override;
        kvr::Texture* texture_value(idstring name) override;
        const std::vector<kvr::Vector3>& vector3_array(idstring name) override;

    private:
        TextureFilterModifier& owner_;
    };

    TextureFilterModifier(EffectInstance& instance, const TextureFilterModifierParameters& parameters);
    kvr::CustomSP* custom_sp() override { return &filter_sp; }
    void render(EffectInstance& instance, kvr::RenderDevice* device) override;
    // A current source that goes leaves the pass without one until its
    // owner gives it another default source.
    void forget_texture(const kvr::Texture* texture) override;

    FilterCustomSP filter_sp;
    const FilterDefinition* filter = nullptr;
    kvr::Texture* source = nullptr;
    kvr::Texture* current_source = nullptr;
    SquareGeometry geometry;

private:
    void bind_source(kvr::Texture* texture);
};

}  // namespace tg
