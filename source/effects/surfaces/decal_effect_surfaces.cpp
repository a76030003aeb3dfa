#include "effects/surfaces/decal_effect_surfaces.h"

#include <memory>

#include "xml/xml_node.h"

namespace kvr {

DecalEffectSurface::DecalEffectSurface(Model& model, const DecalAppearance& appearance, float area_scale)
    : surface_(model, nullptr) {
    EffectSurfaceParameters parameters;
    if (appearance.effect_element != nullptr) {
        parameters.load(*appearance.effect_element);
    } else {
        parameters.set_effect(appearance.effect);
    }
    surface_.set_parameters(parameters);
    surface_.set_spawnrate(surface_.get_spawnrate() * area_scale);
    if (appearance.sustain >= 0.0f && appearance.release >= 0.0f) surface_.fade_out(appearance.sustain, appearance.release);
}

void add_decal_effect_surfaces() {
    DecalProducer::effect_factory() = [](Model& model, const DecalAppearance& appearance, float area_scale) {
        return std::unique_ptr<DecalEffect>(std::make_unique<DecalEffectSurface>(model, appearance, area_scale));
    };
}

}  // namespace kvr
