#include "platform/effect_physics/install_effect_physics.h"

#include "physics/effects/effect_kit.h"
#include "platform/effect_physics/bullet_kit.h"

namespace kvr::platform {

void install_effect_physics() { effect_kit::install_kit(&bullet_effect_kit()); }

}  // namespace kvr::platform
