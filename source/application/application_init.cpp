// Start-up: every global service in its fixed order, then the global
// script libraries.
#include <cstdio>

#include "animation/sets/animation_database.h"
#include "animation/sets/animation_file.h"
#include "application/application.h"
#include "application/application_libraries.h"
#include "application/context_settings.h"
#include "application/proxy_sound_device.h"
#include "application/system_info.h"
#include "application/usage_tracking.h"
#include "application/win32_window.h"
#include "game/cameras/camera_database.h"
#include "game/world/world.h"
#include "game/cameras/camera_shake.h"
#include "game/units/extension_factory.h"
#include "game/units/unit_database.h"
#include "gui/font_maker_font.h"
#include "gui/movie_library.h"
#include "input/input.h"
#include "input/input_libraries.h"
#include "network/network.h"
#include "online/stats_block.h"
#include "render/render_device.h"
#include "scene/scene_handlers.h"
#include "scene/model/scene_model_loader.h"
#include "script/interned_name.h"
#include "script/language/script_rte.h"
#include "script/registry.h"
#include "xml/xml_parser.h"

using kvr::script::interned;

namespace {

constexpr const char* context_file = "\\context.xml";

// A GUI trigger's script, loaded in the application's environment; it
// lets go of the script only in the environment that loaded it.
class TriggerScript final : public kvr::gui::TriggerProgram {
public:
    TriggerScript(kvr::script::ScriptRTE& runtime, kvr::script::ScriptRTE::LoadedScript* script)
        : runtime_(&runtime), script_(script) {}
    ~TriggerScript() override {
        if (kvr::script::ScriptRTE::instance() == runtime_) runtime_->release_script(script_);
    }
    void run() override { script_->call(interned<"run">()); }

private:
    kvr::script::ScriptRTE* runtime_;
    kvr::script::ScriptRTE::LoadedScript* script_;
};
// Below this much memory, compiled scripts keep no line tables.
constexpr std::int32_t small_machine_mb = 700;

}  // namespace

bool Application::init() {
    // Every script-visible class's table, before any script runs.
    registry.make_member_tables();
    frame_counter = 0;
    context_settings = std::make_unique<ContextSettings>(
        context_file, platform.settings->get_string(interned<"language">()));
    graphics.make_texture_database();
    statsblocks.load_templates(context_settings->statsblock_templates());
    statsblocks.make_render_settings();
    system_info = std::make_unique<SystemInfo>();
    if (!system_info->valid_dx_version()) {
        show_message("Requires DirectX 9.0c or later to run.", "Ironwake");
        return false;
    }

    // The display.
    kvr::StatsBlock& render_settings = *statsblocks.render_settings();
    graphics.read_display_settings(context_settings->renderer_config(), render_settings, window);
    graphics.make_device(&render_settings);
    graphics.make_batcher_registry(context_settings->instance_struct_config());
    graphics.start_display(context_settings->renderer_config(), render_settings, display(),
                           context_settings->editor());
    graphics.make_video_texture_pool();

    if (window != nullptr) {
        input = kvr::Input::create(window->native_window().id(),
                                   kvr::InputSettings{context_settings->disable_windows_key()});
    }

    // Animation files hold their rotations packed on small machines or when
    // the settings ask for it.
    animation::AnimationFileCache::instance().set_packing(context_settings->compress_animations(),
                                                          context_settings->memory_mb());
    // The definitions, then the state machines that play them; before any
    // script can ask for either.
    animation::AnimationDatabase& animations = animation::AnimationDatabase::instance();
    animations.load_definitions(context_settings->animation_definitions());
    animations.load_state_machines(context_settings->state_machines());

    // Scripts.
    scripts.make_runtime(context_settings->compile_scripts() ? 2 : 0,
                         context_settings->memory_mb() >= small_machine_mb);
    level_script = nullptr;
    paused = pause_requested = false;
    idle_time = 0.0f;
    statsblocks.make_global_settings();
    graphics.make_layer_setup();
    scripts.make_libraries();
    registry.offer_libraries(*scripts.offered_libraries());
    if (input) kvr::offer_input_libraries(*scripts.offered_libraries(), *input);
    levels_xml = std::make_unique<kvr::XMLParser>();
    graphics.lock_frame_rate(1);
    quit_requested = false;
    scripts.make_callback_lists();
    scenes.make_camera();
    graphics.load_textures(context_settings->texture_folder());
    offer_application_libraries(*scripts.offered_libraries(), graphics.device());
    graphics.load_layers(context_settings->layer_config());
    kvr::scene_handlers().texture_folder = context_settings->texture_folder();
    world.make_world(context_settings->texture_folder(), context_settings->physics_fps());
    setup_scenes(context_settings->scene_config());

    sound.start(context_settings->sound_settings(), context_settings->memory_mb(), system_info.get());
    network.start();
    network.configure(context_settings->network_settings(),
                      {context_settings->simulate_latency_min(), context_settings->simulate_latency_max(),
                       context_settings->simulate_packet_loss(), context_settings->simulate_out_of_order()});
    graphics.choose_letterbox(*platform.settings);
    statsblocks.take_global_template();
    physics.load_body_templates(context_settings->physics_settings(), context_settings->editor());
    // The level's scene models and the units' share one description.
    const kvr::SceneModelSettings scene_model_settings{
        context_settings->object_folder(), context_settings->texture_folder(), context_settings->editor(),
        context_settings->mode() == kvr::script::idstring("keep_materials"), nullptr};
    scenes.make_scene_model_loader(scene_model_settings);
    world.set_scene_models(scenes.scene_models());
    units = std::make_unique<UnitDatabase>(statsblocks.database());
    units->extension_factory().set_editor_mode(context_settings->editor());

    scripts.register_global_libraries(root_libraries());
    // Extension descriptions ask the factory script while the definitions are read.
    units->extension_factory().load_script_class(*scripts.runtime(), context_settings->unit_ext_factory(),
                                                 context_settings->data_folder());
    units->load(context_settings->units_folder());
    world.make_unit_manager(*units, scene_model_settings);
    if (!context_settings->camera_shakes().empty())
        CameraShakeLibrary::instance().load_file(context_settings->camera_shakes());
    if (!context_settings->cameras().empty()) camera_database()->load(context_settings->cameras());
    // The GUI's movies, kept for the whole run; their trigger scripts compile as they are read.
    kvr::FontCache::instance().set_folder(context_settings->fonts_folder());
    kvr::gui::MovieResources::script_compiler() = [runtime = scripts.runtime()](const std::string& text) {
        return std::make_unique<TriggerScript>(*runtime, runtime->load_script_text(text));
    };
    if (!context_settings->gui().empty()) kvr::MovieLibrary::instance().load_path(context_settings->gui());
    graphics.device()->set_clear_color(0);
    reload_levels_xml();
    send_oxa_stats("DEMO_START", "");
    return true;
}

ScriptSubsystem::RootLibraries Application::root_libraries() {
    ScriptSubsystem::RootLibraries own;
    own.application = this;
    own.world = world.world();
    own.scenes = &scenes.table();
    own.global_settings = statsblocks.global_settings();
    own.sound = sound.proxy();
    own.platform_settings = platform.settings.get();
    own.network = network.network();
    own.render_settings = statsblocks.render_settings();
    own.render_caps = graphics.render_caps();
    own.unit_database = units.get();
    own.system_info = system_info.get();
    return own;
}

void Application::show_message(const std::string& text, const std::string& title) const {
    if (message_box) {
        message_box(text, title);
    } else {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}
