// The decals subsystem. Stage decals: the decal manager (decal_manager.h)
// reads the decal definition file that the context names, when it names
// one; the world steps the manager with its frame (after the GUI), draws
// the decals at the end of each viewport's draw and clears them at a
// level reset. Stopping it takes the decals, the level's surface and the
// definitions away. Main thread only.
#pragma once

#include "script/subsystem.h"

namespace kvr {

class Subsystems;

class DecalsSubsystem final : public Subsystem {
public:
    explicit DecalsSubsystem(Subsystems& /*subsystems*/) {}

    void start(Stage stage) override;
    void stop(Stage stage) override;
};

}  // namespace kvr
