#include "animation/sets/animation_file_handlers.h"

#include "script/registry.h"

namespace animation {

AnimationFileHandlers& animation_file_handlers() {
    // The process's registry and its tables live for the process.
    static AnimationFileHandlers& handlers = kvr::Registry::instance().handlers<AnimationFileHandlers>();
    return handlers;
}

}  // namespace animation
