#include "render/d3d9/device_handlers.h"

#include "script/registry.h"

namespace kvr {

DeviceHandlers& device_handlers() {
    // The process's registry and its tables live for the process.
    static DeviceHandlers& handlers = Registry::instance().handlers<DeviceHandlers>();
    return handlers;
}

}  // namespace kvr
