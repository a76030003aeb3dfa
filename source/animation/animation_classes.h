// The persistent classes of this library that object archives may hold, each
// with the function that makes an empty one (constant controllers hold zero,
// linear ones no key). The object factory registers them at start-up; the
// Vector2 controllers are not among them, since archives never hold them.
//
// The table is constant; any thread may read it.
#pragma once

#include <cstdint>
#include <span>

#include "utility/persistent_object.h"

namespace kvr {

std::span<const PersistentClass> animation_persistent_classes();

}  // namespace kvr
