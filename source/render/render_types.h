// The render core's registration (script/registry.h): the script-visible
// texture wrappers, custom shader parameters and materials, and the names
// of the material channels.
#pragma once

namespace kvr {

class Registry;

void register_render_types(Registry& registry);

}  // namespace kvr
