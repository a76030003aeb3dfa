// The registration of the animation sets' library (script/registry.h): the
// animation subsystem.
#pragma once

namespace kvr {

class Registry;

void register_animation_sets_types(Registry& registry);

}  // namespace kvr
