// The World's visual effects as the rest of the engine reaches them: the
// script members' effect hooks (world_script.h), the drawing of the level
// parts over the GUI, and the units that effects spawn and measure
// (effects/effect_handlers.h). The world's registration runs it.
//
// Drawing: the level parts' draw_over_gui (the visual effects' part draws
// the effects) after the scene's objects and the GUI, while the World
// draws. Script starts: the request's
// extra values become effect points (a number n the point (n, n, n), a
// vector the point, a unit the unit, an Object3D the object; another kind
// of value raises the script runtime's type error), its timer the effect's
// timer (void: the game timer) and its viewport the viewport of modes 1
// and 2. Main thread only.
#pragma once

#include "game/world/world_script.h"

namespace kvr {

class Registry;

void register_world_effects(Registry& registry);

// The request started through the World's effect manager: its instance id
// or -1 (also without a World).
std::int32_t play_world_effect(const EffectRequest& request);

}  // namespace kvr
