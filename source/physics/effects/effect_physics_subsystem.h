// The effect-physics subsystem: the NovodexInterface of a running engine.
//
// Stage effect_physics makes the interface under the context's mode, adds
// it to the scripts' root as the library "Novodex" (the root was filled at
// an earlier stage, so it is not offered through the running set), and
// registers the console command "novodex" when a console exists. The frame phase effect_physics
// steps it with the game step while the game runs. Stopping withdraws the
// library and the command and deletes the interface.
//
// Main thread only; nothing here throws but allocation.
#pragma once

#include <memory>

#include "script/subsystem.h"

namespace kvr {

class NovodexInterface;
class Subsystems;

class EffectPhysicsSubsystem final : public Subsystem {
public:
    explicit EffectPhysicsSubsystem(Subsystems& subsystems);
    ~EffectPhysicsSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // Null before the stage or after stop.
    NovodexInterface* interface() const { return interface_.get(); }

private:
    void release();

    Subsystems& subsystems_;
    std::unique_ptr<NovodexInterface> interface_;
};

}  // namespace kvr
