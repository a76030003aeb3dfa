#include "game/world/save/save_subsystem.h"

#include "game/world/save/save.h"
#include "script/global_libraries.h"
#include "script/subsystems.h"

namespace kvr {

SaveSubsystem::SaveSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

SaveSubsystem::~SaveSubsystem() = default;

void SaveSubsystem::start(Stage stage) {
    if (stage != Stage::saved_games) return;
    save_ = std::make_unique<Save>();
    subsystems_.libraries().offer("Save", *save_);
}

void SaveSubsystem::stop(Stage stage) {
    if (stage == Stage::saved_games) save_.reset();
}

void SaveSubsystem::step(Phase phase, Frame&) {
    if (phase == Phase::saved_game && save_) save_->update();
}

}  // namespace kvr
