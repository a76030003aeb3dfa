// The registration of lightmaps and texture generation (script/registry.h):
// the texture generator's effect-instance handle, the radiosity generator
// and the lightmap manager with their subsystem (made at the lightmaps
// stage, reset at level changes), the post-processing
// subsystem (one post processor per post-processing file the context
// names, entered in the graphics subsystem's layer set-up at the layers
// stage) and the lighting handlers that the world fills.
#pragma once

namespace kvr {

class Registry;

void register_render_lighting_types(Registry& registry);

}  // namespace kvr
