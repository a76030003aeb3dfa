// The registration of decals (script/registry.h): the decals subsystem and
// the world's decal hooks, the scene models' decal surfaces and the units'
// "decal_surface".
#pragma once

namespace kvr {

class Registry;

void register_render_surfaces_decals_types(Registry& registry);

}  // namespace kvr
