// The application's own part of the start-up and of every frame and level
// change (script/subsystem.h), done on the one Application.
//
// Stages: context (the context file and the data folder's file systems;
// the script runtime's options from it; "Application" and
// "PlatformSettings" offered), system_info (the system information,
// "SystemInfo"; a graphics API too old to run tells the user and declines
// the start), levels_document (empty), texturizer ("Localizer" and
// "SilhouetteTexturizer" over the render device), letterbox (the graphics'
// letterbox mode from the platform settings), levels (the levels document
// read) and ready (the usage event "DEMO_START"). Stopping context deletes
// the context settings (and the file systems) last of all.
//
// Phases: the finished file reads handed over, the window's events, the end
// of the game when asked for, the pause request, queued level loads, the
// clocks, the idle time, the level script's "update" or "paused_update"
// and "render", the developer console's remote commands; at a level load
// the pause, clocks and counters back to the start, and the level's name
// and bundle. Main thread only.
#pragma once

#include "script/subsystem.h"

class Application;

namespace kvr {
class Subsystems;
}  // namespace kvr

class ApplicationSubsystem final : public kvr::Subsystem {
public:
    // Works on the Application being made (Application::instance()).
    explicit ApplicationSubsystem(kvr::Subsystems& subsystems);

    void start(kvr::Stage stage) override;
    void stop(kvr::Stage stage) override;
    void step(kvr::Phase phase, kvr::Frame& frame) override;

private:
    Application& application_;
    kvr::Subsystems& subsystems_;
};
