// The object factory's registration hooks (render/object_factory_registry.h)
// for the classes that object archives may hold: one hook per subsystem,
// which start-up adds with ObjectFactoryRegistry::add_hook before it makes
// the render system.
//
// The animation library sits below the render core's registry and cannot
// name it, so its hook lives here, in the lowest library that sees both.
//
// Main thread only, like the registry.
#pragma once

#include <span>

#include "utility/objects/persistent_object.h"

namespace kvr {

class ObjectFactoryRegistry;

// The archive classes of the scene graph: scene nodes, lights, light sets
// and cameras.
std::span<const PersistentClass> scene_persistent_classes();

// animation_persistent_classes() (animation/animation_classes.h).
void register_animation_object_factories(ObjectFactoryRegistry& registry);
// scene_persistent_classes().
void register_scene_object_factories(ObjectFactoryRegistry& registry);

}  // namespace kvr
