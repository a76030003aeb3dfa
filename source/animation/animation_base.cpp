#include "animation/animation_base.h"

#include "animation/trigger_set.h"

namespace animation {

const TriggerSet& AnimationBase::keys() const { return TriggerSet::none(); }

}  // namespace animation
