// The registration of the level's visual effects and effect surfaces
// (script/registry.h): their subsystem with the two level parts, the
// scene's "effect_surface" element and the world's "effect_surface"
// member.
#pragma once

namespace kvr {

class Registry;

void register_effects_level_types(Registry& registry);

}  // namespace kvr
