// The World's level surfaces as elements of a `load_scene`: "effect_surface",
// "landscape" and "water_surface" (world_surfaces.cpp, world_elements.cpp).
#pragma once

namespace kvr {
class Registry;
}  // namespace kvr

// Adds the three tags to the registry's scene element handlers; they act
// on Worlds only.
void register_world_surfaces(kvr::Registry& registry);
