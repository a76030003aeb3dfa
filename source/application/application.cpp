#include "application/application.h"

#include <string>
#include <utility>

#include "application/context/context_settings.h"
#include "application/context/system_info.h"
#include "application/game_viewports.h"
#include "application/level_script_check.h"
#include "application/levels_document.h"
#include "application/script_textures.h"
#include "application/start_up.h"
#include "game/units/unit_subsystem.h"
#include "game/world/world_subsystem.h"
#include "input/input_subsystem.h"
#include "network/network_subsystem.h"
#include "online/stats_subsystem.h"
#include "physics/physics_subsystem.h"
#include "render/d3d9/graphics_subsystem.h"
#include "scene/scene_subsystem.h"
#include "script/interned_name.h"
#include "script/language/script_rte.h"
#include "script/language/script_subsystem.h"
#include "script/language/script_vm.h"
#include "script/libraries/callback_subsystem.h"
#include "script/script_warning.h"
#include "script/subsystems.h"
#include "sound/sound_subsystem.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/system/system_heap.h"
#include "utility/text/ascii.h"
#include "xml/xml_parser.h"

using kvr::script::interned;

bool is_confined_level_name(std::string_view name) {
    if (name.empty() || name.front() == '\\' || name.front() == '/') return false;
    if (name.find(':') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

Application::Application() : registry(kvr::start_up()) {
    subsystems_ = std::make_unique<kvr::Subsystems>(registry, kvr::engine_order());
    scripts_ = &subsystems_->get<kvr::ScriptSubsystem>();
    callbacks_ = &subsystems_->get<kvr::CallbackSubsystem>();
    graphics_ = &subsystems_->get<kvr::GraphicsSubsystem>();
    statsblocks_ = &subsystems_->get<kvr::StatsSubsystem>();
    scenes_ = &subsystems_->get<kvr::SceneSubsystem>();
    sound_ = &subsystems_->get<kvr::SoundSubsystem>();
    network_ = &subsystems_->get<kvr::NetworkSubsystem>();
    physics_ = &subsystems_->get<kvr::PhysicsSubsystem>();
    world_ = &subsystems_->get<kvr::WorldSubsystem>();

    ApplicationViewPort::release_handler = [](ApplicationViewPort* viewport) {
        if (Application* const application = instance()) application->remove_viewport(viewport);
    };
    ScriptableTextureBase::release_handler = [](ScriptableTextureBase* texture) {
        if (Application* const application = instance()) application->remove_texture(texture);
    };
    sound_->device_replaced = [this](kvr::SoundDevice* device) { sound_device_replaced(device); };
    graphics_->display_mode_applied = [this](float width, float height, std::int32_t refresh_rate,
                                             std::int32_t desktop_refresh_rate) {
        platform.apply_display_mode(width, height, refresh_rate, desktop_refresh_rate);
    };
}

Application::~Application() {
    // What the application holds of scripts goes while the script runtime
    // and the libraries its values refer to still exist.
    if (kvr::script::ScriptRTE* const runtime = scripts_->runtime()) runtime->release_script(level_script);
    level_script = nullptr;
    // Before the sound device, which a world viewport's listener leaves.
    delete_script_views();
    ApplicationViewPort::release_handler = nullptr;
    ScriptableTextureBase::release_handler = nullptr;
    subsystems_->stop();
    subsystems_.reset();
}

void Application::set_window(Win32Window* main_window) {
    window = main_window;
    subsystems_->provide(main_window);
}

kvr::Input* Application::input() const { return subsystems_->get<kvr::InputSubsystem>().input(); }

UnitDatabase* Application::units() const { return subsystems_->get<kvr::UnitSubsystem>().database(); }

kvr::Vector3 Application::camera_position() const { return scenes_->last_camera_position(); }

bool Application::settings_dirty() const { return graphics_->settings_dirty(); }

kvr::script::ScriptTCList* Application::running_callbacks() const { return callbacks_->running(); }
kvr::script::ScriptTCList* Application::paused_callbacks() const { return callbacks_->paused(); }
kvr::script::ScriptTCList* Application::both_callbacks() const { return callbacks_->both(); }

std::int32_t Application::frames_per_second() const { return graphics_->fps(); }
std::int32_t Application::batches() const { return graphics_->batch_count(); }
std::int32_t Application::triangles() const { return graphics_->triangle_count(); }
std::int32_t Application::switches() const { return graphics_->texture_switches(); }

void Application::load_level(const std::string& level, const std::string& bundle) {
    // Said with who asked for it: the script line of its exec, or the
    // context file's line.
    const kvr::DataPlace asker = std::move(loading_asker_);
    loading_asker_ = {};
    if (!is_confined_level_name(level)) {
        throw kvr::ErrorWithCStack("[Application::load_level] Refused level name \"" + level +
                                   "\": levels are relative paths below the data folder" +
                                   kvr::data_origin(asker));
    }
    loading_level_ = level;
    loading_bundle_ = bundle;
    kvr::Frame frame;
    subsystems_->run(subsystems_->order().unload, frame);

    kvr::script::ScriptRTE& runtime = *scripts_->runtime();
    kvr::script::ScriptRTE::LoadedScript* script = nullptr;
    try {
        script = runtime.load_script(context_settings->data_folder() + level, nullptr);
    } catch (const kvr::script::ScriptRTE::Error& error) {
        if (asker.where.empty()) throw;
        const std::string path = context_settings->data_folder() + level;
        kvr::VirtualFileSystem& files = kvr::VirtualFileSystem::instance();
        const bool missing = !files.exists(path + ".tsf") && !files.exists(path + ".txe");
        std::string hint = missing ? kvr::did_you_mean_path(path + ".tsf") : std::string();
        // A level named with its file's extension names a file that is there.
        if (missing && kvr::ascii_lower(level).ends_with(".tsf") && files.exists(path))
            hint = " (a level is named without \".tsf\": did you mean " + level.substr(0, level.size() - 4) +
                   "?)";
        throw kvr::script::ScriptRTE::Error(error.what() + kvr::data_origin(asker) + hint);
    }
    runtime.release_script(level_script);
    level_script = script;
    for (const std::string& warning : level_script_warnings(script->machine().function_names()))
        kvr::script::warn("Application", warning, runtime.program(script->program()).source_path);
    level_script->call(interned<"init">());

    subsystems_->run(subsystems_->order().loaded, frame);
    // The level's textures, sounds and models are uploaded: what the
    // platform's libraries freed meanwhile goes back to the system.
    kvr::platform::release_free_heap_memory();
}

void Application::reload_levels_xml() {
    if (!levels_xml) levels_xml = std::make_unique<kvr::XMLParser>();
    context_settings->names_nothing(context_settings->levels_folder(), "Application",
                                    "names no folder; no level is listed", true);
    kvr::read_levels_document(levels_xml->root, context_settings->levels_folder());
}

void Application::setup_scenes(const std::string& file) {
    scenes_->read_configuration(file, context_settings->texture_folder());
}

void Application::publish_render_caps() { graphics_->publish_render_caps(*statsblocks_->render_settings()); }
