// The persistent classes of this library that object archives may hold, each
// with the function that makes an empty one (constant controllers hold zero
// or the identity rotation, key-framed ones no key, the component and
// look-at controllers null references, the constrained look-at axes 0). The
// object factory registers them at start-up. Not among them, so that
// archives holding them fail to load as holding an unknown type: the
// Vector2 controllers, the step controllers and the alignment controllers.
// The packed rotation controller (packed_rotation.h) shares the linear
// rotation controller's id and stands in for it only while the animation
// loader packs a file.
//
// The table is constant; any thread may read it.
#pragma once

#include <cstdint>
#include <span>

#include "utility/objects/persistent_object.h"

namespace kvr {

std::span<const PersistentClass> animation_persistent_classes();

}  // namespace kvr
