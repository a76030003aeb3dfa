#include "physics/havok_dummy_animatable.h"

#include "script/interned_name.h"

namespace kvr {

HavokDummyAnimatable::HavokDummyAnimatable() { set_name(script::interned<"HavokDummyAnimatable">()); }

}  // namespace kvr
