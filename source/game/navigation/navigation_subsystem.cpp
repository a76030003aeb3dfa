#include "game/navigation/navigation_subsystem.h"

#include <string>
#include <vector>

#include "game/navigation/script_search.h"
#include "render/line_object_3d.h"
#include "scene/scene_subsystem.h"
#include "script/global_libraries.h"
#include "script/subsystems.h"
#include "utility/system/console_commands.h"

namespace kvr {

NavigationSubsystem::NavigationSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

NavigationSubsystem::~NavigationSubsystem() { release(); }

void NavigationSubsystem::start(Stage stage) {
    if (stage != Stage::search) return;
    search_ = std::make_unique<ScriptSearch>();
    subsystems_.libraries().offer("Search", *search_);
    if (ConsoleCommandRegistry* console = ConsoleCommandRegistry::instance()) {
        ScriptSearch* const search = search_.get();
        console->register_command(std::string(ScriptSearch::console_name),
                                  std::string(ScriptSearch::console_description) + "\n" + ScriptSearch::console_help,
                                  [search](const std::vector<std::string>& words) {
                                      return search->console_command(words);
                                  });
    }
}

void NavigationSubsystem::stop(Stage stage) {
    if (stage == Stage::search) release();
}

void NavigationSubsystem::step(Phase phase, Frame& frame) {
    if (!search_) return;
    if (phase == Phase::search && !frame.paused) {
        const SceneSubsystem* const scenes = subsystems_.find<SceneSubsystem>();
        search_->update(debug_lines[0], scenes != nullptr ? scenes->last_camera_position() : Vector3());
    } else if (phase == Phase::reset_search) {
        search_->clear();
    }
}

void NavigationSubsystem::release() {
    if (!search_) return;
    if (ConsoleCommandRegistry* console = ConsoleCommandRegistry::instance())
        console->unregister_command(std::string(ScriptSearch::console_name));
    search_.reset();
}

}  // namespace kvr
