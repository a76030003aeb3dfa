#include "animation/animation_classes.h"

#include "animation/animatable.h"
#include "animation/animation_data.h"
#include "animation/look_at_controllers.h"
#include "animation/rotation_controllers.h"
#include "animation/step_bezier_controllers.h"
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
    persistent_class<BezierFloatController>(),
    persistent_class<BezierVector3Controller>(),
    persistent_class<XYZVector3Controller>(),
    persistent_class<ConstRotationController>(),
    persistent_class<EulerRotationController>(),
    persistent_class<QuatLinearRotationController>(),
    persistent_class<QuatBezRotationController>(),
    persistent_class<LookAtRotationController>(),
    persistent_class<LookAtConstrRotationController>(),
};

}  // namespace

std::span<const PersistentClass> animation_persistent_classes() { return classes; }

}  // namespace kvr
