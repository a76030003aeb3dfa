// The object factory's registration hook (render/object_factory_registry.h)
// for the archive classes of models and geometry: geometries, topologies,
// their producers, face normals and the two kinds of bone set. Start-up
// adds it with ObjectFactoryRegistry::add_hook before it makes the render
// system.
//
// Main thread only, like the registry.
#pragma once

#include <span>

#include "utility/objects/persistent_object.h"

namespace kvr {

class ObjectFactoryRegistry;

std::span<const PersistentClass> model_persistent_classes();

// model_persistent_classes().
void register_model_object_factories(ObjectFactoryRegistry& registry);

}  // namespace kvr
