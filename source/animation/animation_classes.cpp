#include "animation/animation_classes.h"

#include "animation/animatable.h"
#include "animation/animation_data.h"
#include "animation/value_controllers.h"

namespace kvr {

namespace {

constexpr PersistentClass classes[] = {
    persistent_class<Animatable>(),
    persistent_class<AnimationData>(),
    persistent_class<ConstFloatController>(),
    persistent_class<LinearFloatController>(),
    persistent_class<ConstVector3Controller>(),
    persistent_class<LinearVector3Controller>(),
};

}  // namespace

std::span<const PersistentClass> animation_persistent_classes() { return classes; }

}  // namespace kvr
