#include "sound/nil_sound_device.h"

#include "script/libraries/script_vector.h"

namespace kvr {

void NilSoundDevice::set_listener(Object3D* listener) {
    if (listener_.get() == nullptr) listener_.set(listener);
}

Object3D* NilSoundDevice::remove_listener(Object3D* listener) {
    Object3D* const previous = listener_.get();
    if (previous == listener) listener_.set(nullptr);
    return previous;
}

const Vector3& NilSoundDevice::listener_position() {
    static const Vector3 origin{0.0f, 0.0f, 0.0f};
    return origin;
}

script::ScriptVector* NilSoundDevice::categories() { return new script::ScriptVector(true); }

}  // namespace kvr
