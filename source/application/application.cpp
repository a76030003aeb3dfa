#include "application/application.h"

#include "input/input.h"

#include <utility>
#include <vector>

#include "application/context_settings.h"
#include "application/game_viewports.h"
#include "application/proxy_sound_device.h"
#include "application/renderer_settings.h"
#include "application/script_textures.h"
#include "application/system_info.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/material_manager.h"
#include "render/render_layer_setup.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture_db.h"
#include "render/video_texture_pool.h"
#include "scene/camera.h"
#include "scene/scene_manager.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/interned_name.h"
#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/timed_callbacks.h"
#include "script/libraries/timer_manager.h"
#include "sound/sound_device.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

using kvr::script::interned;
using kvr::script::ScriptValue;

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

Application::Application() {
    ApplicationViewPort::release_handler = [](ApplicationViewPort* viewport) {
        if (Application* const application = instance()) application->remove_viewport(viewport);
    };
    ScriptableTextureBase::release_handler = [](ScriptableTextureBase* texture) {
        if (Application* const application = instance()) application->remove_texture(texture);
    };
}

Application::~Application() {
    // Everything that may hold script values goes while the script runtime
    // and the libraries those values refer to still exist.
    if (script_runtime) script_runtime->release_script(level_script);
    level_script = nullptr;
    // Before the sound device, which a world viewport's listener leaves.
    delete_script_views();
    ApplicationViewPort::release_handler = nullptr;
    ScriptableTextureBase::release_handler = nullptr;
    // Triggers hold script values.
    input.reset();
    render_info = ScriptValue();
    if (d3d_device != nullptr) d3d_device->render_info_list = nullptr;
    render_info_vector.reset();
    display_modes.clear();
    camera.reset();
    tc_running.reset();
    tc_paused.reset();
    tc_both.reset();
    levels_xml.reset();
    statsblock_database.reset();
    named_statsblocks.clear();
    show_ai_graphs = nullptr;
    global_settings.reset();
    if (rendering_environment) rendering_environment->render_settings = nullptr;
    render_settings.reset();
    for (auto& [name, entry] : scenes) entry.owned_scene.reset();
    scenes.clear();
    render_layer_setup.reset();
    video_texture_pool.reset();
    if (render_system) render_system->set_device(nullptr);
    d3d_device = nullptr;
    render_device.reset();

    script_runtime.reset();
    global_library.reset();
    offered_libraries.reset();

    rendering_environment.reset();
    render_system.reset();
    context_settings.reset();
    display_parameters.reset();
    sound_proxy.reset();
    sound_device.reset();
    system_info.reset();
    texture_database.reset();
}

void Application::load_level(const std::string& level, const std::string& bundle) {
    if (!is_confined_level_name(level)) {
        throw kvr::ErrorWithCStack("[Application::load_level] Refused level name \"" + level +
                                   "\": levels are relative paths below the data folder");
    }
    kvr::MaterialManager::instance().clear();
    for (auto& [name, entry] : scenes) {
        if (entry.scene != nullptr) entry.scene->reset();
    }
    texture_database->unload_dynamic_scope();
    sound_device->stop_all();

    kvr::TimerManager& timers = kvr::TimerManager::instance();
    pause_requested = false;
    if (paused) {
        timers.pausable.play();
        timers.game_animation.play();
    }
    paused = false;
    frame_counter = 0;
    timers.main.reset();
    timers.wall.reset();
    frame_rate_lock = 1;
    idle_time = 0.0f;
    tc_running->clear();
    tc_paused->clear();
    tc_both->clear();
    if (input) input->reset();
    current_level = level;
    context_settings->set_context(bundle, true);
    kvr::script::ScriptVector::clear_flagged_instances();
    kvr::script::ScriptList::clear_flagged_instances();
    kvr::script::ScriptMap::clear_flagged_instances();

    kvr::script::ScriptRTE::LoadedScript* script =
        script_runtime->load_script(context_settings->data_folder() + level, nullptr);
    script_runtime->release_script(level_script);
    level_script = script;
    level_script->call(interned<"init">());

    sound_device->commit_wavebanks();
    if (d3d_device != nullptr) d3d_device->rebuild_resources();
}

void Application::reload_levels_xml() {
    if (!levels_xml) levels_xml = std::make_unique<kvr::XMLParser>();
    kvr::XMLNode& levels = levels_xml->root;
    levels.clear();
    levels.set_name(interned<"levels">());

    // An unreadable or broken level file only leaves its level out.
    auto append = [&levels](const std::string& file) {
        kvr::XMLParser document;
        try {
            if (!document.load_file(file)) return;
        } catch (const kvr::ErrorWithCStack&) {
            return;
        }
        levels.add_child_copy(document.root);
    };

    kvr::VirtualFileSystem& files = kvr::VirtualFileSystem::instance();
    const std::string& root = context_settings->levels_folder();
    if (files.exists(root + "level.xml")) append(root + "level.xml");
    std::vector<std::string> names;
    files.list(names, root, "*.*", true);
    for (const std::string& name : names) {
        const std::string file = root + name + "/level.xml";
        if (files.is_dir(root + name) && files.exists(file)) append(file);
    }
}

void Application::setup_scenes(const std::string& file) {
    // The world comes with its own subsystem; until then its entry has no
    // scene.
    read_scene_configuration(scenes, file, nullptr, context_settings->texture_folder());
}

void Application::publish_render_caps() {
    kvr::StatsBlock& block = *render_settings;
    auto set = [&block](kvr::script::idstring name, const ScriptValue& value) {
        block.set_value(block.find_value(name), value);
    };
    const float* resolution = display_parameters->resolution();
    set(interned<"resolution">(),
        ScriptValue::from_vector3(
            {resolution[0], resolution[1], static_cast<float>(display_parameters->refresh_rate())}));
    set(interned<"fullscreen">(), ScriptValue::from_bool(!display_parameters->windowed()));
    display_modes.clear();
    for (const kvr::wd3d::AdapterInfo& adapter : list_adapters()) {
        if (adapter.description != display_parameters->adapter) continue;
        set(interned<"adapter">(), ScriptValue::from_string(adapter.description));
        set(interned<"driver">(), ScriptValue::from_string(adapter.driver));
        for (const kvr::wd3d::DisplayMode& mode : adapter.modes) {
            display_modes.push_back(
                ScriptValue::from_vector3({mode.width, mode.height, static_cast<float>(mode.refresh_rate)}));
        }
    }
    // Set once the list is complete: a block whose "modes" keeps a copy
    // rather than a reference still gets the current modes.
    set(interned<"modes">(), display_modes.make_value());
}
