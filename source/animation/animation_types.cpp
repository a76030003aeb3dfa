#include "animation/animation_types.h"

#include "animation/animatable.h"
#include "animation/animation_data.h"
#include "animation/look_at_controllers.h"
#include "animation/modifier.h"
#include "animation/rotation_controllers.h"
#include "animation/state_machine_instance.h"
#include "animation/step_bezier_controllers.h"
#include "animation/value_controllers.h"
#include "script/registry.h"

namespace kvr {

void register_animation_types(Registry& registry) {
    registry.add_class<Animatable>();
    registry.add_class<AnimationData>();
    registry.add_class<ConstFloatController>();
    registry.add_class<LinearFloatController>();
    registry.add_class<ConstVector3Controller>();
    registry.add_class<LinearVector3Controller>();
    registry.add_class<BezierFloatController>();
    registry.add_class<BezierVector3Controller>();
    registry.add_class<XYZVector3Controller>();
    registry.add_class<ConstRotationController>();
    registry.add_class<EulerRotationController>();
    registry.add_class<QuatLinearRotationController>();
    registry.add_class<QuatBezRotationController>();
    registry.add_class<LookAtRotationController>();
    registry.add_class<LookAtConstrRotationController>();
    registry.add_class<animation::StateMachineInstance>();
    registry.add_class<animation::ModifierInstance>();
}

}  // namespace kvr
