// Start-up: every global service in its fixed order, then the global
// script libraries.
#include <cstdio>

#include "application/application.h"
#include "application/application_libraries.h"
#include "application/context_settings.h"
#include "application/localizer.h"
#include "application/proxy_sound_device.h"
#include "application/renderer_settings.h"
#include "application/start_up.h"
#include "application/system_info.h"
#include "application/usage_tracking.h"
#include "application/win32_window.h"
#include "input/input.h"
#include "input/input_libraries.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "render/d3d9/d3d_render_device.h"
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
#include "script/libraries/timed_callbacks.h"
#include "script/libraries/timer_manager.h"
#include "sound/device_info.h"
#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

using kvr::script::interned;

namespace {

constexpr const char* context_file = "\\context.xml";
constexpr const char* library_folder = "\\data\\lib";
constexpr const char* video_texture_pool_file = "data/settings/video_texture_pool.xml";
// Below this much memory, compiled scripts keep no line tables.
constexpr std::int32_t small_machine_mb = 700;

// The renderer settings file into the parameters and the block; false when
// it cannot be read or does not parse.
bool read_settings(kvr::wd3d::D3DRenderDeviceParameters& parameters, kvr::StatsBlock& block,
                   const std::string& file) {
    try {
        return read_renderer_settings(parameters, block, file);
    } catch (const kvr::ErrorWithCStack&) {
        return false;
    }
}

}  // namespace

void Application::rewrite_renderer_settings() {
    render_settings_dirty = true;
    const std::string& file = context_settings->renderer_config();
    write_renderer_settings(file);
    if (!read_settings(*display_parameters, *render_settings, file))
        throw kvr::ErrorWithCStack("Failed loading: " + file + "\n");
}

bool Application::init() {
    const kvr::Registry& registry = kvr::start_up();
    frame_counter = 0;
    context_settings = std::make_unique<ContextSettings>(
        context_file, platform.settings->get_string(interned<"language">()));
    texture_database = std::make_unique<kvr::TextureDB>();
    statsblock_database = std::make_unique<kvr::StatsBlockDatabase>(context_settings->statsblock_templates());
    render_settings = make_render_settings(*statsblock_database);
    system_info = std::make_unique<SystemInfo>();
    if (!system_info->valid_dx_version()) {
        show_message("Requires DirectX 9.0c or later to run.", "Ironwake");
        return false;
    }

    // The display.
    display_parameters = std::make_unique<kvr::wd3d::D3DRenderDeviceParameters>();
    render_settings_dirty = false;
    if (!read_settings(*display_parameters, *render_settings, context_settings->renderer_config()))
        rewrite_renderer_settings();
    if (window != nullptr) {
        if (display_parameters->windowed()) display_parameters->set_refresh_rate(window->refresh_rate());
        const float* size = display_parameters->resolution();
        window->set_client_size(static_cast<std::int32_t>(size[0]), static_cast<std::int32_t>(size[1]));
        window->center_on_screen();
        display_parameters->window = window;
    }
    render_system = std::make_unique<kvr::RenderSystem>("");
    auto device = std::make_unique<kvr::wd3d::D3DRenderDevice>();
    d3d_device = device.get();
    render_device = std::move(device);
    render_system->set_device(render_device.get());
    rendering_environment = std::make_unique<kvr::RenderingEnvironment>();
    rendering_environment->render_settings = render_settings.get();
    render_device->set_immediate_mode(false);
    if (window != nullptr) window->focus();
    if (!render_device->set_mode(*display_parameters)) {
        rewrite_renderer_settings();
        if (d3d_device == nullptr || !render_device->set_mode(*display_parameters))
            throw kvr::ErrorWithCStack("Failed setting up render device.");
    }
    if (window != nullptr) window->show(true);
    publish_render_caps();
    const float* size = display_parameters->resolution();
    platform.apply_display_mode(size[0], size[1], display_parameters->refresh_rate(),
                                window != nullptr ? window->refresh_rate() : 0);
    if (!context_settings->editor()) kvr::wd3d::D3DRenderDevice::texture_creation_enabled = true;
    if (render_settings->find_value(interned<"brightness">()) >= 0)
        set_brightness(render_settings->get_number(interned<"brightness">()));
    sound_device.reset();
    video_texture_pool = std::make_unique<kvr::VideoTexturePool>();
    video_texture_pool->load(video_texture_pool_file);

    if (window != nullptr) {
        input = kvr::Input::create(window->native_window().id(),
                                   kvr::InputSettings{context_settings->disable_windows_key()});
    }

    // Scripts.
    script_runtime = std::make_unique<kvr::script::ScriptRTE>(library_folder, context_settings->compile_scripts() ? 2 : 0);
    if (context_settings->memory_mb() < small_machine_mb) script_runtime->set_skip_line_tables(true);
    level_script = nullptr;
    show_ai_graphs = nullptr;
    letterbox_mode = 0;
    paused = pause_requested = false;
    idle_time = 0.0f;
    global_settings = std::make_unique<kvr::StatsBlock>();
    render_info_vector = nullptr;
    video_threading_allowed = true;
    render_layer_setup = std::make_unique<kvr::RenderLayerSetup>(render_device.get());
    global_library = std::make_unique<kvr::script::CombinedLibrary>();
    offered_libraries = std::make_unique<kvr::script::GlobalLibraries>();
    registry.offer_libraries(*offered_libraries);
    if (input) kvr::offer_input_libraries(*offered_libraries, *input);
    levels_xml = std::make_unique<kvr::XMLParser>();
    frame_rate_lock = 1;
    quit_requested = false;
    tc_running = std::make_unique<kvr::script::ScriptTCList>(false);
    tc_paused = std::make_unique<kvr::script::ScriptTCList>(false);
    tc_both = std::make_unique<kvr::script::ScriptTCList>(false);
    camera = std::make_unique<kvr::Camera>();
    texture_database->load(context_settings->texture_folder());
    offer_application_libraries(*offered_libraries, render_device.get());
    render_layer_setup->load(context_settings->layer_config());
    kvr::scene_handlers().texture_folder = context_settings->texture_folder();
    setup_scenes(context_settings->scene_config());

    // Sound: the settings choose the renderer; the OpenAL device unless they
    // say "nil", silent when OpenAL cannot start (a machine without sound).
    openal::SoundCard card;
    if (system_info) {
        card = {system_info->sound_device_description(), system_info->sound_device_hardware_id(),
                system_info->sound_device_driver_name(), system_info->sound_device_driver_version()};
    }
    openal::DeviceInfo::instance().load_settings(context_settings->sound_settings(), card);
    if (!sound_device_factory) {
        const std::int32_t memory_mb = context_settings->memory_mb();
        sound_device_factory = [memory_mb](const std::string& settings) -> std::unique_ptr<kvr::SoundDevice> {
            openal::DeviceOptions options;
            options.physical_memory_mb = memory_mb;
            std::string failure;
            auto openal_device = openal::make_sound_device(settings, options, [] { return nullptr; }, &failure);
            if (!failure.empty()) std::fprintf(stderr, "[Application] Sound is silent: %s\n", failure.c_str());
            return openal_device;
        };
    }
    install_sound_device(make_sound_device(), nullptr);

    if (platform.settings->get_bool(interned<"video_widescreen">())) {
        letterbox_mode = 2;
    } else if (platform.settings->get_bool(interned<"video_letterbox">())) {
        letterbox_mode = 1;
    }
    if (statsblock_database->has_template(interned<"global">())) {
        global_settings = std::make_unique<kvr::StatsBlock>(statsblock_database->get_template(interned<"global">()));
    }
    global_settings->register_members();
    show_ai_graphs = global_settings->find_bool(interned<"show_ai_graphs">());

    register_global_libraries();
    script_runtime->set_root_library(global_library.get());
    render_device->set_clear_color(0);
    reload_levels_xml();
    send_oxa_stats("DEMO_START", "");
    return true;
}

void Application::register_global_libraries() {
    kvr::script::CombinedLibrary& global = *global_library;
    const kvr::script::GlobalLibraries& offered = *offered_libraries;
    // A name whose subsystem does not exist yet is left out, so scripts see
    // it missing rather than empty.
    auto add = [&global](const char* name, kvr::script::Library* library) {
        if (library != nullptr) global.add_library(name, library);
    };
    add("Application", this);
    add("Math", offered.find("Math"));
    add("C_Containers", offered.find("C_Containers"));
    add("Containers", offered.find("Containers"));
    for (auto& [name, entry] : scenes) {
        if (entry.owned_scene) add(name.text().c_str(), entry.owned_scene.get());
    }
    add("Input", offered.find("Input"));
    add("File", offered.find("File"));
    add("Global", global_settings.get());
    add("Localizer", offered.find("Localizer"));
    add("Sound", sound_proxy.get());
    add("SoundSettings", offered.find("SoundSettings"));
    add("TimerManager", offered.find("TimerManager"));
    add("PlatformSettings", platform.settings.get());
    add("SilhouetteTexturizer", offered.find("SilhouetteTexturizer"));
    add("Utility", offered.find("Utility"));
    add("RenderSettings", render_settings.get());
    add("RenderCaps", d3d_device != nullptr ? d3d_device->render_caps : nullptr);
    add("SystemInfo", system_info.get());
}

void Application::show_message(const std::string& text, const std::string& title) const {
    if (message_box) {
        message_box(text, title);
    } else {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}
