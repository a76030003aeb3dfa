// The effect over a model-mode decal: an effect surface over the decal's
// model with the surface parameters of the decal's element, its rate
// scaled by the decal's area over the nominal one, fading out over the
// decal's sustain and release when both are at least 0. The decal
// producer makes it through its factory, which add_decal_effect_surfaces
// fills. Main thread only.
#pragma once

#include "effects/surfaces/effect_surface.h"
#include "render/surfaces/decal_producer.h"

namespace kvr {

class DecalEffectSurface final : public DecalEffect {
public:
    DecalEffectSurface(Model& model, const DecalAppearance& appearance, float area_scale);

    void update() override { surface_.apply_animation(); }
    void render(RenderDevice* device) override { surface_.render(device); }

    EffectSurface& surface() { return surface_; }

private:
    EffectSurface surface_;
};

void add_decal_effect_surfaces();

}  // namespace kvr
