#include "render/lighting/lighting_handlers.h"

#include "script/registry.h"

namespace tg {

LightingHandlers& lighting_handlers() {
    // The process's registry and its tables live for the process.
    static LightingHandlers& handlers = kvr::Registry::instance().handlers<LightingHandlers>();
    return handlers;
}

}  // namespace tg
