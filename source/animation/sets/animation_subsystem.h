// The animation subsystem: the animation data the context names.
//
// Stage animation_data sets whether animation files hold their rotations
// packed (on small machines, or when the context asks for it), then loads
// the animation definitions and the state machines that play them into the
// process's animation database, before any script can ask for either.
// The database and the file cache are the process's; the stop of that
// stage empties both (the definitions release their files), so that no file
// outlives the asynchronous reader its pending read uses at exit.
// Failures: the database's own. Main thread only.
#pragma once

#include "script/subsystem.h"

namespace kvr {

class Subsystems;

class AnimationSubsystem final : public Subsystem {
public:
    explicit AnimationSubsystem(Subsystems&) {}

    void start(Stage stage) override;
    void stop(Stage stage) override;
};

}  // namespace kvr
