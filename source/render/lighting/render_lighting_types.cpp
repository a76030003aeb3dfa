#include "render/lighting/render_lighting_types.h"

#include "render/lighting/deferred_shading.h"
#include "render/lighting/lightmap_manager.h"
#include "render/lighting/lightmap_subsystem.h"
#include "render/lighting/modifiers.h"
#include "render/lighting/post_processing_subsystem.h"
#include "render/lighting/post_processor.h"
#include "render/lighting/radiosity_generator.h"
#include "render/lighting/script_interfaces.h"
#include "render/lighting/texture_generator.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace kvr {

void register_render_lighting_types(Registry& registry) {
    registry.add_class<tg::TextureEffectInstanceInterface>();
    registry.add_class<tg::ModifierScriptInterface>();
    registry.add_class<tg::ClipperScriptInterface>();
    registry.add_class<tg::ModelScriptInterface>();
    registry.add_class<tg::ImageReaderScriptInterface>();
    registry.add_class<RadiosityGenerator>();
    registry.add_class<LightmapManager>();
    // The passes' static sets, made once at start-up.
    tg::CombinerModifier::DepthSP::create();
    tg::TextureFilterModifier::FilterCustomSP::create();
    tg::DeferredShadingModifier::DeferredCustomSP::create();
    LightmapManager::Lightmap::CustomSP::create();
    RadiosityGenerator::RadiosityCustomSP::create();
    registry.add_subsystem<PostProcessingSubsystem>({Stage::layers});
    registry.add_subsystem<LightmapSubsystem>({Stage::lightmaps}, {Phase::unload_lightmaps});
    registry.handlers<SceneHandlers>().drawings_after_gui.push_back(&LightmapSubsystem::draw_debug_view);
}

}  // namespace kvr
