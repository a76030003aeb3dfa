#include "scene/scene_object_factories.h"

#include "animation/animation_classes.h"
#include "render/object_factory_registry.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_3d.h"

namespace kvr {

namespace {

constexpr PersistentClass classes[] = {
    persistent_class<Object3D>(),
    persistent_class<Light>(),
    persistent_class<LightSet>(),
    persistent_class<Camera>(),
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
