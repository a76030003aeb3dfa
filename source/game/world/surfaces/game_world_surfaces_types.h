// The registration of the level's surfaces (script/registry.h): the
// subsystem with their level part, the scene's "landscape" and
// "water_surface" elements and the world's "water_surface" member.
#pragma once

namespace kvr {

class Registry;

void register_game_world_surfaces_types(Registry& registry);

}  // namespace kvr
