#include "render/surfaces/render_surfaces_types.h"

#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_manager.h"
#include "render/surfaces/motion_sweep.h"
#include "render/surfaces/tops_surface.h"
#include "render/surfaces/water_state.h"
#include "render/surfaces/water_surface.h"
#include "render/model/model.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace kvr {

void register_render_surfaces_types(Registry& registry) {
    registry.add_class<Landscape>();
    registry.add_class<LandscapeManager>();
    registry.add_class<MotionSweep>();
    registry.add_class<WaterSurface>();
    registry.add_class<TopsSurface>();
    // Scenes grow tops on their models from `topssurface` elements.
    registry.handlers<SceneHandlers>().create_tops_surface =
        [](Object3D& object, const XMLNode& element) -> std::unique_ptr<RenderableObject3D> {
        auto* model = kind_cast<Model>(&object);
        if (model == nullptr) return nullptr;
        auto surface = std::make_unique<TopsSurface>(*model);
        surface->load(element);
        return surface;
    };
    // The shader-parameter tables, made once before any surface draws.
    Landscape::CustomShaderParameters::create();
    WaterSurface::State::Parameters::create();
}

}  // namespace kvr
