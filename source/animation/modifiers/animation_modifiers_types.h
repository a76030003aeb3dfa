// The registration of the animation modifiers' library (script/registry.h):
// the six modifier kinds by their "type" words ("ik", "stand", "drop",
// "group", "shoulder", "displacement") in the modifier kind table, and the
// script classes of the instances that scripts drive.
#pragma once

namespace kvr {

class Registry;

void register_animation_modifiers_types(Registry& registry);

}  // namespace kvr
