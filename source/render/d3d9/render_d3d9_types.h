// The registration of the Direct3D back end's library (script/registry.h):
// the graphics subsystem.
#pragma once

namespace kvr {

class Registry;

void register_render_d3d9_types(Registry& registry);

}  // namespace kvr
