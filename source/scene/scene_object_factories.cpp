#include "scene/scene_object_factories.h"

#include "animation/animation_classes.h"
#include "render/object_factory_registry.h"
#include "scene/object_3d.h"

namespace kvr {

namespace {

constexpr PersistentClass classes[] = {
    persistent_class<Object3D>(),
};

}  // namespace

std::span<const PersistentClass> scene_persistent_classes() { return classes; }

void register_animation_object_factories(ObjectFactoryRegistry& registry) {
    registry.register_classes(animation_persistent_classes());
}

void register_scene_object_factories(ObjectFactoryRegistry& registry) {
    registry.register_classes(scene_persistent_classes());
}

}  // namespace kvr
