// The registration of decals (script/registry.h): the decals subsystem and
// the world's decal hooks.
#pragma once

namespace kvr {

class Registry;

void register_render_surfaces_decals_types(Registry& registry);

}  // namespace kvr
