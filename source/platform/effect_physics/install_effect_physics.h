// The effect-physics role: the effect-physics kit
// (physics/effects/effect_kit.h) over Bullet and our own particle code,
// with a hardware query that finds none. Programs call
// install_effect_physics (or platform::install(), platform/platform.h)
// first thing in main. Main thread.
#pragma once

namespace kvr::platform {

void install_effect_physics();

}  // namespace kvr::platform
