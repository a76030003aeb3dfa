// The frame loop: run, and one frame's update.
#include <exception>

#include "application/application.h"
#include "application/context_settings.h"
#include "application/remote_command_server.h"
#include "application/usage_tracking.h"
#include "application/win32_window.h"
#include "input/input.h"
#include "online/stats_block.h"
#include "render/line_object_3d.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/video_texture_pool.h"
#include "script/interned_name.h"
#include "script/language/script_vm.h"
#include "script/libraries/timed_callbacks.h"
#include "script/libraries/timer_manager.h"
#include "sound/sound_device.h"
#include "utility/files/async_file_reader.h"

using kvr::script::interned;

namespace {

// The debug-line objects of the render system that a frame empties.
constexpr int frame_lines = 0;
constexpr int second_lines = 1;
constexpr int fourth_lines = 3;
constexpr int unpaused_lines = 4;

constexpr std::uint32_t clear_everything = 7;
constexpr float letterbox_top = 0.125f;
constexpr float letterbox_height = 0.75f;
constexpr float default_widescreen_zoom = 0.5f;
constexpr float widescreen_zoom_scale = 0.33333334f;

void restart_lines(kvr::LineObject3D& lines) {
    lines.clear();
    lines.accepts_lines = true;
}

}  // namespace

void Application::run() {
    kvr::RenderingEnvironment& environment = *graphics.environment();
    const kvr::RenderingState saved = environment.save();
    try {
        environment.camera = scenes.camera();
        const std::string& start = context_settings->main_script();
        load_level(start, start);
        kvr::TimerManager& timers = kvr::TimerManager::instance();
        timers.main.reset();
        timers.wall.reset();
        for (;;) {
            ++frame_counter;
            if (update(saved)) break;
        }
    } catch (const kvr::script::VMError& error) {
        script_stack_text = scripts.runtime()->script_stack_text();
        throw kvr::script::ScriptRTE::Error(scripts.runtime()->format_error(error));
    } catch (...) {
        if (kvr::script::ScriptRTE* const runtime = scripts.runtime())
            script_stack_text = runtime->script_stack_text();
        throw;
    }
    environment.restore(saved);
    send_oxa_stats("DEMO_STOP", "");
}

bool Application::update(const kvr::RenderingState&) {
    kvr::AsyncFileReader::update_global();
    pump_messages();
    // A stop request (Ctrl-C, SIGTERM) that came between scripts ends the
    // loop as a quit does; one that came while a script ran stopped it.
    if (quit_requested || (window != nullptr && window->close_requested()) || kvr::script::stop_requested())
        return true;
    apply_pause_request();
    while (!pending_level.empty()) {
        const std::string level = std::move(pending_level);
        pending_level.clear();
        load_level(level, pending_bundle);
    }

    // Clocks: "main" moves by the real step, at most 0.2 s a frame.
    kvr::TimerManager& timers = kvr::TimerManager::instance();
    timers.update();
    const float wall_step = timers.wall.delta_time();
    const float step = wall_step < max_frame_time ? wall_step : max_frame_time;
    timers.main.advance(step);
    const float game_time = timers.game.time();
    const float game_step = timers.game.delta_time();
    const float main_time = timers.main.time();
    const float main_step = timers.main.delta_time();

    kvr::RenderDevice& device = *graphics.device();
    kvr::RenderingEnvironment& environment = *graphics.environment();
    device.set_viewport(0.0f, 0.0f, 1.0f, 1.0f);
    device.set_render_target(0, nullptr);
    device.set_depth_stencil_target(nullptr);
    device.clear(clear_everything);
    const std::int32_t letterbox_mode = graphics.letterbox_mode();
    if (letterbox_mode == 1) device.set_viewport(0.0f, letterbox_top, 1.0f, letterbox_height);
    if (letterbox_mode != 0) {
        float zoom = default_widescreen_zoom;
        if (const kvr::StatsBlock* const global_settings = statsblocks.global_settings()) {
            const std::int32_t index = global_settings->find_value(interned<"widescreen_zoom">());
            if (index >= 0) zoom = global_settings->get_number_at(index);
        }
        const float k = 1.0f + zoom * widescreen_zoom_scale;
        environment.view_scale_x = k;
        environment.view_scale_y = 4.0f / (k * 3.0f);
    } else {
        environment.view_scale_x = 1.0f;
        environment.view_scale_y = 1.0f;
    }

    if (input && window != nullptr) {
        input->take_window_input(window->typed_text(), window->key_events());
        input->update();
        idle_time = input->any_input() ? 0.0f : idle_time + wall_step;
    } else {
        // Without input, typed text and keys are dropped and every frame is idle.
        if (window != nullptr) {
            window->typed_text().clear();
            window->key_events().clear();
        }
        idle_time += wall_step;
    }

    kvr::RenderSystem& render_system = *graphics.render_system();
    kvr::VideoTexturePool* const video_texture_pool = graphics.video_texture_pool();
    render_system.debug_lines(unpaused_lines).clear();
    if (!paused) {
        for (const int lines : {frame_lines, second_lines, fourth_lines})
            restart_lines(render_system.debug_lines(lines));
        // After the lines are set up: what trigger callbacks draw lasts the frame.
        if (input) input->run_triggers();
        if (level_script != nullptr) level_script->call_with_numbers(interned<"update">(), game_time, game_step);
        scripts.running_callbacks()->update(game_step);
        scripts.both_callbacks()->update(main_step);
        world.update(game_step);
        scenes.update();
        if (video_texture_pool != nullptr) video_texture_pool->update();
        sound.device()->draw_debug();
    } else {
        render_system.debug_lines(frame_lines).accepts_lines = false;
        render_system.debug_lines(second_lines).accepts_lines = false;
        restart_lines(render_system.debug_lines(fourth_lines));
        if (video_texture_pool != nullptr) video_texture_pool->pause();
        if (input) input->run_triggers();
        if (level_script != nullptr)
            level_script->call_with_numbers(interned<"paused_update">(), main_time, main_step);
        scripts.paused_callbacks()->update(main_step);
        scripts.both_callbacks()->update(main_step);
        world.update(0.0f);
        scenes.update();
    }
    if (level_script != nullptr) level_script->call(interned<"render">());
    device.present_frame();
    sound.update(game_step);
    // Running or paused; then the frame's packets that nobody kept go.
    network.update();
    if (RemoteCommandServer* const remote = RemoteCommandServer::instance()) remote->poll();
    return false;
}

void Application::console_command(const std::string& line) {
    if (RemoteCommandServer* const remote = RemoteCommandServer::instance()) remote->execute(line);
}
