// The matchmaking subsystem: the matchmaking object ("Gamespy" to scripts)
// and its frame step.
//
// Stage matchmaking, right after the network's: makes the object over the
// installed matchmaking kit (none: the object stays unavailable), gives the
// network its side of the shared socket, hands it the `gamespy` element of
// the network settings file the context names and marks the settings
// loaded (a file that cannot be read leaves the object waiting for them),
// and offers it as "Gamespy". Phase matchmaking, just before the network's
// and also while paused: the object's think. Stopping the stage takes the
// object from the network, lets go of its callback object and deletes it.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "script/subsystem.h"

namespace kvr {

class Gamespy;
class Subsystems;

class MatchmakingSubsystem final : public Subsystem {
public:
    explicit MatchmakingSubsystem(Subsystems& subsystems);
    ~MatchmakingSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // The steps of the stage, for tests that start only some.
    void make_gamespy();
    // The `gamespy` element of the settings file, then the settings marked
    // loaded; nothing when the name is empty or the file cannot be read.
    void read_settings(const std::string& settings_file);
    void release();

    // Null before the stage (or after stop).
    Gamespy* gamespy() const { return gamespy_.get(); }

private:
    Subsystems& subsystems_;
    std::unique_ptr<Gamespy> gamespy_;
};

}  // namespace kvr
