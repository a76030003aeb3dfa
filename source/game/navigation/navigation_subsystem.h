// The search subsystem: stage search makes the one search library
// (script_search.h), offers it as "Search" and the navpoint library
// (navpoint.h) as "ScriptOpt", gives the console its "search" command,
// and lets scene models file their listed objects in its search maps
// (scene_model_handlers.h); each running frame it advances the maps and
// graphs and draws the shown ones around the last main view; a level load
// clears it. Stopping the stage takes the command back and
// deletes it. Main thread only.
#pragma once

#include <memory>

#include "script/subsystem.h"

namespace kvr {

class ScriptOpt;
class ScriptSearch;
class Subsystems;

class NavigationSubsystem final : public Subsystem {
public:
    explicit NavigationSubsystem(Subsystems& subsystems);
    ~NavigationSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // Null before the stage and after its stop.
    ScriptSearch* search() const { return search_.get(); }

private:
    void release();

    Subsystems& subsystems_;
    std::unique_ptr<ScriptSearch> search_;
    std::unique_ptr<ScriptOpt> script_opt_;
};

}  // namespace kvr
