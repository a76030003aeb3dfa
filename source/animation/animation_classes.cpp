#include "animation/animation_classes.h"

#include "animation/animatable.h"
#include "animation/animation_data.h"
#include "animation/value_controllers.h"

namespace kvr {

namespace {

template <class T>
PersistentObject* create() {
    return new T;
}

template <class T>
constexpr PersistentClass entry() {
    return {T::class_id, &create<T>};
}

constexpr PersistentClass classes[] = {
    entry<Animatable>(),
    entry<AnimationData>(),
    entry<ConstFloatController>(),
    entry<LinearFloatController>(),
    entry<ConstVector3Controller>(),
    entry<LinearVector3Controller>(),
};

}  // namespace

std::span<const PersistentClass> animation_persistent_classes() { return classes; }

}  // namespace kvr
