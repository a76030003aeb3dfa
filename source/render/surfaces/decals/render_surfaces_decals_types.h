// The registration of the decal surfaces' classes (script/registry.h). What
// ties decals to the World, its units and the effects is the decal effects'
// library's (effects/decals/).
#pragma once

namespace kvr {

class Registry;

void register_render_surfaces_decals_types(Registry& registry);

}  // namespace kvr
