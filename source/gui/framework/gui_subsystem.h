// The GUI subsystem: the fonts' folder and the GUI's movies, kept for the
// whole run (movie_library.h).
//
// Stage gui_movies sets the fonts' folder the context names, has the
// movies' trigger scripts compile in the script runtime as they are read
// (each lets go of its script only in the runtime that loaded it), and
// loads the context's movie folder when it names one. A level load lets go
// of the movie library's level resources. Stopping the stage forgets the
// compiler and clears the movies and their level resources: their trigger
// scripts belong to the runtime, which goes later. Main thread only.
#pragma once

#include "script/subsystem.h"

namespace kvr {

class Subsystems;

class GuiSubsystem final : public Subsystem {
public:
    explicit GuiSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

private:
    Subsystems& subsystems_;
};

}  // namespace kvr
