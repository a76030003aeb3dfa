#include "animation/sets/animation_subsystem.h"

#include "animation/sets/animation_database.h"
#include "animation/sets/animation_file.h"
#include "application/context/context_settings.h"

namespace kvr {

void AnimationSubsystem::start(Stage stage) {
    if (stage != Stage::animation_data) return;
    const ContextSettings& context = ContextSettings::instance();
    animation::AnimationFileCache::instance().set_packing(context.compress_animations(), context.memory_mb());
    animation::AnimationDatabase& animations = animation::AnimationDatabase::instance();
    context.names_nothing(context.animation_definitions(), "AnimationDatabase",
                          "names no animation definitions file or folder; no animation set is read");
    context.names_nothing(context.state_machines(), "AnimationDatabase",
                          "names no state machine file or folder; no state machine is read");
    animations.load_definitions(context.animation_definitions());
    animations.load_state_machines(context.state_machines());
}

void AnimationSubsystem::stop(Stage stage) {
    if (stage == Stage::animation_data) animation::AnimationDatabase::instance().clear();
}

}  // namespace kvr
