#include "render/surfaces/decals/render_surfaces_decals_types.h"

#include "render/surfaces/decals/decal_surface.h"
#include "render/surfaces/decals/decal_surface_base.h"
#include "script/registry.h"

namespace kvr {

void register_render_surfaces_decals_types(Registry& registry) {
    registry.add_class<DecalSurfaceBase>();
    registry.add_class<DecalSurface>();
}

}  // namespace kvr
