#include "application/application.h"

#include "input/input.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "application/context_settings.h"
#include "application/game_viewports.h"
#include "application/script_textures.h"
#include "application/start_up.h"
#include "application/system_info.h"
#include "game/world/world.h"
#include "gui/movie_library.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/material_manager.h"
#include "render/texture_db.h"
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
    ApplicationViewPort::release_handler = [](ApplicationViewPort* viewport) {
        if (Application* const application = instance()) application->remove_viewport(viewport);
    };
    ScriptableTextureBase::release_handler = [](ScriptableTextureBase* texture) {
        if (Application* const application = instance()) application->remove_texture(texture);
    };
    sound.device_replaced = [this](kvr::SoundDevice* device) { sound_device_replaced(device); };
}

Application::~Application() {
    // Everything that may hold script values goes while the script runtime
    // and the libraries those values refer to still exist.
    if (kvr::script::ScriptRTE* const runtime = scripts.runtime()) runtime->release_script(level_script);
    level_script = nullptr;
    // The run is over: the movies' trigger scripts belong to this runtime.
    kvr::gui::MovieResources::script_compiler() = nullptr;
    kvr::MovieLibrary::instance().clear_movies();
    kvr::MovieLibrary::instance().clear_level_resources();
    // Before the sound device, which a world viewport's listener leaves.
    delete_script_views();
    ApplicationViewPort::release_handler = nullptr;
    ScriptableTextureBase::release_handler = nullptr;
    // Triggers hold script values.
    input.reset();
    graphics.release_script_values();
    scripts.release_callbacks();
    levels_xml.reset();
    // Its units refer to the unit types and its scene models to the loader.
    world.release();
    units.reset();
    statsblocks.release();
    scenes.release();
    graphics.release_device();
    network.release_script_values();

    scripts.release();
    network.release();

    graphics.release();
    context_settings.reset();
    sound.release();
    system_info.reset();
}

void Application::load_level(const std::string& level, const std::string& bundle) {
    if (!is_confined_level_name(level)) {
        throw kvr::ErrorWithCStack("[Application::load_level] Refused level name \"" + level +
                                   "\": levels are relative paths below the data folder");
    }
    kvr::MaterialManager::instance().clear();
    kvr::MovieLibrary::instance().clear_level_resources();
    scenes.reset_scenes();
    if (World* const level_world = world.world()) level_world->delete_all_units();
    graphics.texture_database()->unload_dynamic_scope();
    sound.device()->stop_all();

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
    graphics.lock_frame_rate(1);
    idle_time = 0.0f;
    for (kvr::script::ScriptTCList* list : scripts.callback_lists()) list->clear();
    if (input) input->reset();
    current_level = level;
    context_settings->set_context(bundle, true);
    kvr::script::ScriptVector::clear_flagged_instances();
    kvr::script::ScriptList::clear_flagged_instances();
    kvr::script::ScriptMap::clear_flagged_instances();

    kvr::script::ScriptRTE& runtime = *scripts.runtime();
    kvr::script::ScriptRTE::LoadedScript* script =
        runtime.load_script(context_settings->data_folder() + level, nullptr);
    runtime.release_script(level_script);
    level_script = script;
    level_script->call(interned<"init">());
    if (World* const level_world = world.world()) level_world->update_units();

    sound.device()->commit_wavebanks();
    if (kvr::wd3d::D3DRenderDevice* const d3d_device = graphics.d3d_device()) d3d_device->rebuild_resources();
}

void Application::reload_levels_xml() {
    if (!levels_xml) levels_xml = std::make_unique<kvr::XMLParser>();
    kvr::XMLNode& levels = levels_xml->root;
    levels.clear();
    levels.set_name(interned<"levels">());

    // An unreadable or broken level file only leaves its level out, and
    // says so.
    auto append = [&levels](const std::string& file) {
        kvr::XMLParser document;
        std::string reason = "the file is no XML document";
        bool loaded = false;
        try {
            loaded = document.load_file(file);
        } catch (const kvr::ErrorWithCStack& error) {
            reason = error.what();
        }
        if (!loaded) {
            std::fprintf(stderr, "[Application] Skipped the level file %s: %s\n", file.c_str(), reason.c_str());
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
    read_scene_configuration(scenes.table(), file, world.world(), context_settings->texture_folder());
}

void Application::publish_render_caps() { graphics.publish_render_caps(*statsblocks.render_settings()); }
