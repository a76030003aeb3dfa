// The effect-physics kit's stand-in (physics/effects/effect_kit.h): scenes
// of static, kinematic and dynamic actors on Bullet's rigid-body world,
// fluids whose particles our own code steps against the scene's shapes,
// cooking into our own byte format (cooked_format.h), and a hardware query
// that finds none unless the SDK is asked to emulate it (HardwareDesc::
// emulated, ours): hardware scenes then run the same code as software ones,
// within the interface's actor limit.
//
// A scene runs its whole step in simulate; fetch_results hands the step's
// contacts of notifying actor-group pairs to the contact report. Main
// thread only.
#pragma once

#include <memory>

#include "physics/effects/effect_kit.h"

namespace kvr::platform {

// The process's kit; it lives for the process.
effect_kit::Kit& bullet_effect_kit();

}  // namespace kvr::platform
