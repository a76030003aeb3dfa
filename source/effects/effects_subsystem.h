// The effects subsystem: loads the effect definitions into the world's
// effect manager (effect_manager.h) and gives it the stats blocks its
// selectors read.
//
// Stage effects: the manager, which the world made, loads the context's
// effects folder; selector rules then find "global" and the named stats
// blocks of the stats subsystem. Stopping it stops every effect and takes
// the stats blocks away; the world deletes the manager. Without a world
// (a tool that starts no world) the stage does nothing. Errors of the
// effect kinds (a required attribute missing) end the start-up. Main
// thread only.
//
// It also runs the global deflector store ("Deflection"): phase deflection
// updates it with the game step while the game runs, phase
// unload_deflection empties it at every level load; and it holds the
// console command "deflection" while the effects stage stands.
#pragma once

#include "script/subsystem.h"

namespace kvr {

class Subsystems;

class EffectsSubsystem final : public Subsystem {
public:
    explicit EffectsSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

private:
    Subsystems& subsystems_;
};

}  // namespace kvr
