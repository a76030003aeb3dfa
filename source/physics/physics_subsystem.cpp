#include "physics/physics_subsystem.h"

#include <algorithm>
#include <vector>

#include "application/context/context_settings.h"
#include "physics/body_template_database.h"
#include "physics/mopp_cache.h"
#include "physics/physic.h"
#include "script/libraries/timer_manager.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {

namespace {

float bodies_game_delta() { return TimerManager::instance().game.delta_time(); }
float bodies_game_time() { return TimerManager::instance().game.time(); }

}  // namespace

void PhysicsSubsystem::start(Stage stage) {
    if (stage != Stage::body_templates) return;
    Body::set_game_clock(&bodies_game_delta, &bodies_game_time);
    const ContextSettings& context = ContextSettings::instance();
    // Mesh trees are cached beside their files only where the context lets
    // the engine write there.
    set_mopp_cache_writing(context.compile_mopps());
    load_body_templates(context.physics_settings(), context.editor(),
                        context.origin(context.physics_settings()));
}

void PhysicsSubsystem::load_body_templates(const std::string& settings_file, bool editor,
                                           const DataPlace& named_at) {
    BodyTemplateDatabase* database = BodyTemplateDatabase::instance();
    // Never deleted: it lives as long as the process, and so does the list
    // of the files loaded into it.
    if (database == nullptr) database = new BodyTemplateDatabase();
    static std::vector<std::string> loaded;
    database->set_editor_mode(editor);
    if (settings_file.empty()) return;
    if (std::find(loaded.begin(), loaded.end(), settings_file) != loaded.end()) return;
    if (!VirtualFileSystem::instance().exists(settings_file)) {
        // Every body would fall through the ground without a word.
        DataPlace place = named_at;
        if (place.said.empty()) place.said = "\"" + settings_file + "\"";
        warn_data_place(
            "BodyTemplateDatabase", place,
            "names no physics settings file; bodies take the default settings, without templates or "
            "materials" +
                did_you_mean_path(named_at.value.empty() ? settings_file : named_at.value));
    }
    database->load(settings_file);
    loaded.push_back(settings_file);
}

void PhysicsSubsystem::stop(Stage stage) {
    if (stage == Stage::body_templates) Body::set_game_clock(nullptr, nullptr);
}

BodyTemplateDatabase* PhysicsSubsystem::body_templates() const { return BodyTemplateDatabase::instance(); }

}  // namespace kvr
