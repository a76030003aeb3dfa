// The shadow mapper pass: the depth of the world's shadow casters seen from
// an orthographic camera along the world's shadow light, fitted around the
// visible part of the scene (2,000 units ahead of the view, and 5,000
// behind along the light). Each draw refits the camera and writes the
// light's shadow matrix (view x projection), through which receivers
// project world points into the map.
//
// The render capabilities choose how depth is kept: with
// `nv_shadow_buffer` or `ati_depth_texture_24`/`_16` a destination of a depth
// format is a depth texture bound as the depth-stencil target (a colour
// target of the pass's own takes the colour); without them, or for a
// destination of a colour format, the destination takes depth as
// colour (cleared to white) over a depth-stencil target of the pass's own,
// both the size of the layer target "shadow_depth". Nothing is drawn while
// the render setting `shadow_quality` is "disabled", without a world shadow
// light, or without the layer target "shadow_depth"; the destination then
// keeps its contents. The pass leaves the device's flags, targets, clear
// colour and viewport and the rendering environment as it found them.
// Casters are drawn with the technique "shadow_caster"; batched ones file
// their atoms under a batch pass of the maps' own, which the map draws
// before it ends, so that they neither miss the map nor reach the view.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "render/lighting/texture_generator.h"
#include "scene/camera.h"

namespace kvr {
class Light;
class Renderable;
class SimpleRenderTarget;
}  // namespace kvr

namespace tg {

class ShadowMapperParameters : public ModifierParameters {
public:
    std::unique_ptr<Modifier> create_modifier(EffectInstance& instance) const override;
};

// Rows x, y and -z of a rotation looking from eye towards target (z), with
// up made perpendicular to it (y) and x = y x z; no translation.
kvr::Matrix4 look_at_rotation(const kvr::Vector3& eye, const kvr::Vector3& target, const kvr::Vector3& up);

// The view camera's frustum from its near range to `far` units, in world
// space: (+,+), (-,+), (+,-), (-,-) at the near range, then at far.
std::array<kvr::Vector3, 8> frustum_corners(const kvr::Camera& view, float far);

class ShadowMapperModifier : public Modifier {
public:
    static constexpr float fit_distance = 2000.0f;
    static constexpr float behind_distance = 5000.0f;

    ShadowMapperModifier(EffectInstance& instance, const ShadowMapperParameters& parameters);
    ~ShadowMapperModifier() override;
    void render(EffectInstance& instance, kvr::RenderDevice* device) override;
    void forget_texture(const kvr::Texture* texture) override;

    // Orients, places and sizes the orthographic light camera.
    void fit_light_camera(const kvr::Light& light, const kvr::Camera& view);

    kvr::Light* light = nullptr;
    kvr::Camera light_camera;
    std::unique_ptr<kvr::SimpleRenderTarget> depth_target;
    std::unique_ptr<kvr::SimpleRenderTarget> color_target;
    kvr::SimpleRenderTarget* shadow_depth = nullptr;
    bool shadow_buffer = false;
    bool null_color_target = false;
    bool depth_texture = false;
};

}  // namespace tg
