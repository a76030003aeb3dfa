// The animation library's registration (script/registry.h): the classes
// that object archives hold, each made empty by the object factory
// (constant controllers hold zero or the identity rotation, key-framed ones
// no key, the component and look-at controllers null references, the
// constrained look-at axes 0). Not among them, so that archives holding them
// fail to load as holding an unknown type: the Vector2 controllers, the step
// controllers and the alignment controllers. The packed rotation controller
// (packed_rotation.h) shares the linear rotation controller's id and stands
// in for it only while the animation loader packs a file.
#pragma once

namespace kvr {

class Registry;

void register_animation_types(Registry& registry);

}  // namespace kvr
