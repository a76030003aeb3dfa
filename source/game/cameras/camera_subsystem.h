// The cameras' data: stage camera_data reads the camera-shake file and the
// camera file the context names (when it names them) into the process's
// shake library and camera database. Both are the process's; nothing stops.
// Failures: the readers' own. Main thread only.
#pragma once

#include "script/subsystem.h"

namespace kvr {

class Subsystems;

class CameraSubsystem final : public Subsystem {
public:
    explicit CameraSubsystem(Subsystems&) {}

    void start(Stage stage) override;
};

}  // namespace kvr
