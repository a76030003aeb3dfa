// The registration of decals in the level (script/registry.h): the decals
// subsystem with the World's decal part, the decal and landscape effect
// kinds, the level's decal elements, the scene models' decal surfaces, the
// units' "decal_surface" and the world's "project_decal" and
// "pick_decal_effect".
#pragma once

namespace kvr {

class Registry;

void register_effects_decals_types(Registry& registry);

}  // namespace kvr
