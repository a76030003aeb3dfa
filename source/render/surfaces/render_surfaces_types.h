// The registration of the surfaces drawn from per-frame geometry
// (script/registry.h): the motion sweep's class.
#pragma once

namespace kvr {

class Registry;

void register_render_surfaces_types(Registry& registry);

}  // namespace kvr
