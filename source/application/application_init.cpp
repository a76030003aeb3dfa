// Start-up: the application's init, and its own stages.
#include <cstdio>

#include "application/application.h"
#include "application/application_libraries.h"
#include "application/application_subsystem.h"
#include "application/context/context_settings.h"
#include "application/context/system_info.h"
#include "application/usage_tracking.h"
#include "game/world/keyed_script_data.h"
#include "game/world/save/save.h"
#include "online/stats_block.h"
#include "render/d3d9/graphics_subsystem.h"
#include "script/global_libraries.h"
#include "script/interned_name.h"
#include "script/language/script_rte.h"
#include "script/language/script_subsystem.h"
#include "script/registry.h"
#include "script/subsystems.h"
#include "utility/system/system_heap.h"
#include "xml/xml_parser.h"

using kvr::script::interned;

namespace {

constexpr const char* context_file = "\\context.xml";
// Below this much memory, compiled scripts keep no line tables.
constexpr std::int32_t small_machine_mb = 700;

}  // namespace

bool Application::init() {
    // Every script-visible class's table, before any script runs.
    registry.make_member_tables();
    frame_counter = 0;
    subsystems_->provide(window);
    try {
        subsystems_->start();
    } catch (const kvr::StartDeclined&) {
        return false;
    }
    // A save game carries the world script data of the running level
    // script's top-level functions "save" and "load".
    if (kvr::Save* const save = kvr::Save::instance()) {
        const auto call = [this](kvr::script::idstring function, kvr::KeyedScriptData& data) {
            if (level_script != nullptr) level_script->call_with(function, {data.make_value()});
        };
        save->main_script().save = [call](kvr::KeyedScriptData& data) { call(interned<"save">(), data); };
        save->main_script().load = [call](kvr::KeyedScriptData& data) { call(interned<"load">(), data); };
    }
    // What the platform's libraries freed while starting (the drawing
    // driver's and the sound library's set-up) goes back to the system.
    kvr::platform::release_free_heap_memory();
    return true;
}

void Application::show_message(const std::string& text, const std::string& title) const {
    if (message_box) {
        message_box(text, title);
    } else {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}

ApplicationSubsystem::ApplicationSubsystem(kvr::Subsystems& subsystems)
    : application_(*Application::instance()), subsystems_(subsystems) {}

void ApplicationSubsystem::start(kvr::Stage stage) {
    using kvr::Stage;
    Application& app = application_;
    kvr::script::GlobalLibraries& libraries = subsystems_.libraries();
    switch (stage) {
        case Stage::context: {
            app.context_settings = std::make_unique<ContextSettings>(
                context_file, app.platform.settings->get_string(interned<"language">()));
            const ContextSettings& context = *app.context_settings;
            app.scripts().configure(context.compile_scripts() ? 2 : 0, context.memory_mb() >= small_machine_mb);
            libraries.offer("Application", app);
            libraries.offer("PlatformSettings", *app.platform.settings);
            break;
        }
        case Stage::system_info:
            app.system_info = std::make_unique<SystemInfo>();
            if (!app.system_info->valid_dx_version()) {
                app.show_message("Requires DirectX 9.0c or later to run.", "Ironwake");
                throw kvr::StartDeclined("[Application] The graphics API is too old");
            }
            libraries.offer("SystemInfo", *app.system_info);
            break;
        case Stage::levels_document:
            app.level_script = nullptr;
            app.paused = app.pause_requested = false;
            app.idle_time = 0.0f;
            app.levels_xml = std::make_unique<kvr::XMLParser>();
            app.graphics().lock_frame_rate(1);
            app.quit_requested = false;
            break;
        case Stage::texturizer: offer_application_libraries(libraries, app.graphics().device()); break;
        case Stage::letterbox: app.graphics().choose_letterbox(*app.platform.settings); break;
        case Stage::levels: app.reload_levels_xml(); break;
        case Stage::ready: send_oxa_stats("DEMO_START", ""); break;
        default: break;
    }
}

void ApplicationSubsystem::stop(kvr::Stage stage) {
    using kvr::Stage;
    Application& app = application_;
    switch (stage) {
        case Stage::levels_document: app.levels_xml.reset(); break;
        case Stage::system_info: app.system_info.reset(); break;
        case Stage::context: app.context_settings.reset(); break;
        default: break;
    }
}
