#include "animation/animation_base.h"

#include "animation/trigger_keys.h"

namespace animation {

const TriggerKeys& AnimationBase::keys() const { return TriggerKeys::none(); }

}  // namespace animation
