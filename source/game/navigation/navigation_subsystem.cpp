#include "game/navigation/navigation_subsystem.h"

#include <string>
#include <vector>

#include "game/navigation/navpoint.h"
#include "game/navigation/script_search.h"
#include "game/navigation/search_map.h"
#include "render/line_object_3d.h"
#include "scene/model/scene_model_handlers.h"
#include "scene/scene_subsystem.h"
#include "script/global_libraries.h"
#include "script/member_conversion.h"
#include "script/subsystems.h"
#include "utility/system/console_commands.h"

namespace kvr {

namespace {

// Scene models file their listed objects in the maps of this library; null
// empties the entries.
void fill_scene_model_entries(ScriptSearch* search) {
    SceneModelHandlers& handlers = scene_model_handlers();
    if (search == nullptr) {
        handlers.search_map = nullptr;
        handlers.add_search_entry = nullptr;
        handlers.remove_search_entry = nullptr;
        handlers.set_search_entry_unit = nullptr;
        return;
    }
    handlers.search_map = [search](script::idstring name) { return search->map(name)->make_value(); };
    handlers.add_search_entry = [](const script::ScriptValue& map, Object3D* object,
                                   const script::ScriptValue& unit) {
        SearchMap* const found = script::native_or_null<SearchMap>(map);
        if (found == nullptr) return std::int32_t{-1};
        return found->add_object(object, unit, script::ScriptValue(), false);
    };
    handlers.remove_search_entry = [](const script::ScriptValue& map, std::int32_t handle) {
        if (SearchMap* const found = script::native_or_null<SearchMap>(map)) found->remove(handle);
    };
    handlers.set_search_entry_unit = [](const script::ScriptValue& map, std::int32_t handle,
                                        const script::ScriptValue& unit) {
        SearchMapObject* const entry = script::native_or_null<SearchMap>(map) != nullptr
                                           ? script::native_or_null<SearchMap>(map)->entry(handle)
                                           : nullptr;
        if (entry != nullptr) entry->unit = unit;
    };
}

}  // namespace

NavigationSubsystem::NavigationSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

NavigationSubsystem::~NavigationSubsystem() { release(); }

void NavigationSubsystem::start(Stage stage) {
    if (stage != Stage::search) return;
    search_ = std::make_unique<ScriptSearch>();
    subsystems_.libraries().offer("Search", *search_);
    script_opt_ = std::make_unique<ScriptOpt>();
    subsystems_.libraries().offer("ScriptOpt", *script_opt_);
    fill_scene_model_entries(search_.get());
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
    fill_scene_model_entries(nullptr);
    if (ConsoleCommandRegistry* console = ConsoleCommandRegistry::instance())
        console->unregister_command(std::string(ScriptSearch::console_name));
    search_.reset();
    script_opt_.reset();
}

}  // namespace kvr
