#include "utility/system/system_instance_lock.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<InstanceLockLayer> instance_lock_layer("instance lock layer");

}  // namespace

InstanceLockLayer* install_instance_lock_layer(InstanceLockLayer* installed) {
    return instance_lock_layer.install(installed);
}

InstanceLockResult InstanceLock::acquire(const std::string& folder, const std::string& name) {
    release();
    int descriptor = -1;
    const InstanceLockResult result = instance_lock_layer->acquire(folder, name, descriptor);
    if (result == InstanceLockResult::acquired) descriptor_ = descriptor;
    return result;
}

void InstanceLock::release() {
    if (descriptor_ < 0) return;
    const int descriptor = descriptor_;
    descriptor_ = -1;
    instance_lock_layer->release(descriptor);
}

std::string instance_lock_folder() { return instance_lock_layer->instance_lock_folder(); }

}  // namespace kvr::platform
