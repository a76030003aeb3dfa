#include "animation/sets/animation_sets_types.h"

#include "animation/sets/animation_subsystem.h"
#include "script/registry.h"

namespace kvr {

void register_animation_sets_types(Registry& registry) {
    registry.add_subsystem<AnimationSubsystem>({Stage::animation_data});
}

}  // namespace kvr
