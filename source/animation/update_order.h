// The order in which animatable objects apply their animation.
//
// sort_animatables reorders a range so that every object comes after the
// objects of the range that it depends on (Animatable::add_dependencies:
// D before X) and before the objects it names as its followers
// (Animatable::add_extra_dependencies: X before E). Objects outside the
// range do not count. The objects that wait for nothing come first, in range
// order; every other one follows as soon as the last object it waits for is
// placed. On a dependency cycle the remaining object that stands first in
// the range goes next, so equal input always gives equal order, whatever
// the objects' addresses. An object listed twice is placed once per
// position.
//
// Main thread only. Allocates working tables; throws only what allocation
// and the objects' dependency operations throw.
#pragma once

namespace kvr {

class Animatable;

void sort_animatables(Animatable** first, Animatable** last);

}  // namespace kvr
