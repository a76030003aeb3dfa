// The saved-games subsystem: stage saved_games makes the one Save object
// (save.h) and offers it as "Save"; each frame, paused or not, its phase
// loads the save game that a script asked for. Stopping the stage deletes
// it. Main thread only.
#pragma once

#include <memory>

#include "script/subsystem.h"

namespace kvr {

class Save;
class Subsystems;

class SaveSubsystem final : public Subsystem {
public:
    explicit SaveSubsystem(Subsystems& subsystems);
    ~SaveSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // Null before the stage and after its stop.
    Save* save() const { return save_.get(); }

private:
    Subsystems& subsystems_;
    std::unique_ptr<Save> save_;
};

}  // namespace kvr
