#include "render/surfaces/render_surfaces_types.h"

#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_manager.h"
#include "render/surfaces/motion_sweep.h"
#include "render/surfaces/water_state.h"
#include "render/surfaces/water_surface.h"
#include "script/registry.h"

namespace kvr {

void register_render_surfaces_types(Registry& registry) {
    registry.add_class<Landscape>();
    registry.add_class<LandscapeManager>();
    registry.add_class<MotionSweep>();
    registry.add_class<WaterSurface>();
    // The shader-parameter tables, made once before any surface draws.
    Landscape::CustomShaderParameters::create();
    WaterSurface::State::Parameters::create();
}

}  // namespace kvr
