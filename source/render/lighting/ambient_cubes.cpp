// Ambient cubes from the radiosity scene: each light's six sides are what
// the renderer sees from the light's position along that axis, reduced to
// an average and developed to 8 bits.
#include <cstdint>
#include <vector>

#include "render/lighting/radiosity_generator.h"
#include "render/lighting/texture_generator.h"
#include "render/render_device.h"
#include "scene/light.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"

namespace kvr {

Color RadiosityGenerator::ambient_side_colour(std::uint32_t texel) {
    constexpr float k = 0.003921569f;
    return {static_cast<float>((texel >> 16) & 255u) * k, static_cast<float>((texel >> 8) & 255u) * k,
            static_cast<float>(texel & 255u) * k, static_cast<float>(texel >> 24) * k};
}

void RadiosityGenerator::generate_ambient_cubes(const script::ArgumentList& arguments) {
    // Every value is converted before anything changes.
    std::vector<Light*> lights;
    if (!arguments.empty()) {
        if (const auto* list = script::to_native<script::ScriptVector>(arguments[0])) {
            for (int i = 0; i < list->size(); ++i) {
                if (Light* light = script::to_native<Light>(list->get(i))) lights.push_back(light);
            }
        }
    }
    last_bounce_ = 0;
    if (device_ == nullptr) return;
    const bool callbacks = device_->layer_callbacks_disabled();
    const bool immediate = device_->immediate_mode();
    const bool culling = device_->culling_disabled();
    const std::uint32_t clear_color = device_->clear_color();
    device_->set_layer_callbacks_disabled(true);
    device_->set_immediate_mode(true);
    device_->set_culling_disabled(true);
    device_->set_clear_color(0);
    SimpleRenderTarget developed(script::idstring(), format_a8r8g8b8, 1, 1);
    struct Restore {
        RadiosityGenerator& generator;
        bool callbacks, immediate, culling;
        std::uint32_t clear_color;
        ~Restore() {
            RenderDevice& device = *generator.device_;
            device.set_depth_stencil_target(nullptr);
            device.set_render_target(0, nullptr);
            generator.model_states_.clear();
            generator.underlay_states_.clear();
            device.set_immediate_mode(immediate);
            device.set_clear_color(clear_color);
            device.set_layer_callbacks_disabled(callbacks);
            device.set_culling_disabled(culling);
        }
    } restore{*this, callbacks, immediate, culling, clear_color};
    for (const auto& record : models_) {
        ++record->excident_texture.version;
        device_->acquire_texture(&record->excident_texture);
    }
    override_models(true);

    static const Vector3 directions[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                          {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    tg::TextureEffectInstanceInterface* const developer = effect(script::interned<"lightmap_developer">());
    for (Light* light : lights) {
        light->apply_animation();
        Patch sample;
        sample.position = light->world_position();
        for (int side = 0; side < 6; ++side) {
            sample.normal = directions[side];
            RadiosityCustomSP::patch_normal = directions[side];
            if (renderer_) renderer_->render(device_, sample);
            SimpleRenderTarget* const average =
                accumulate(renderer_ ? renderer_->render_target() : nullptr, 1.0f, 1.0f);
            device_->begin_scene();
            if (developer == nullptr) {
                // The sides not reached keep their colours.
                device_->end_scene();
                return;
            }
            developer->setup.default_source = average;
            developer->setup.default_destination = &developed;
            tg::TextureEffectInstanceInterface* const handles[] = {developer};
            texture_generator_->render(device_, handles);
            developer->setup.default_destination = nullptr;
            device_->end_scene();
            std::uint32_t texel = 0;
            device_->read_render_target(&developed, &texel);
            light->set_ambient_cube_color(side, ambient_side_colour(texel));
        }
    }
}

}  // namespace kvr
