// The frame loop: run, one frame's update, and the application's own
// phases of a frame and a level change.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "application/application.h"
#include "application/application_subsystem.h"
#include "application/context/context_settings.h"
#include "application/context/win32_window.h"
#include "application/process_entry.h"
#include "application/remote_command_server.h"
#include "application/usage_tracking.h"
#include "input/input.h"
#include "render/d3d9/graphics_subsystem.h"
#include "render/rendering_environment.h"
#include "scene/scene_subsystem.h"
#include "script/interned_name.h"
#include "script/language/script_rte.h"
#include "script/language/script_subsystem.h"
#include "script/language/script_vm.h"
#include "script/libraries/timer_manager.h"
#include "script/subsystems.h"
#include "utility/files/async_file_reader.h"
#include "utility/system/error.h"
#include "utility/text/number_reader.h"

using kvr::script::interned;

namespace {

// TORVAN_FRAME_STEP: seconds of game time a frame, whatever the frame took,
// so that a test's run is the same on a loaded machine as on an idle one;
// unset (or not a positive number up to the longest frame), frames take
// the time they took.
float fixed_frame_step() {
    const char* text = std::getenv("TORVAN_FRAME_STEP");
    if (text == nullptr) return 0.0f;
    const kvr::NumberReading<float> step = kvr::read_float_number(text, {0.0f, Application::max_frame_time});
    if (!step || step.value == 0.0f) {
        std::fprintf(stderr, "[Application] TORVAN_FRAME_STEP=%s is no step of game time (0 to %g s); frames take "
                     "the time they take\n", text, static_cast<double>(Application::max_frame_time));
        return 0.0f;
    }
    return step.value;
}

// TORVAN_FRAMES: a test's run ends after that many frames as if its scripts
// had quit, whatever they do (a sweep of mistaken data runs each game a few
// frames); unset, the scripts alone end it.
std::int32_t frame_limit() {
    static const std::int32_t limit = [] {
        const char* text = std::getenv("TORVAN_FRAMES");
        if (text == nullptr) return 0;
        const kvr::NumberReading<std::int32_t> frames = kvr::read_int32_number(text, {1, 1 << 30});
        if (!frames) {
            std::fprintf(stderr,
                         "[Application] TORVAN_FRAMES=%s is no count of frames (1 or more); the scripts "
                         "end the run\n",
                         text);
            return 0;
        }
        return frames.value;
    }();
    return limit;
}

// More level loads in one frame than any chain of start-up levels needs.
constexpr std::int32_t max_level_loads_per_frame = 64;

}  // namespace

void Application::run() {
    kvr::RenderingEnvironment& environment = *graphics_->environment();
    const kvr::RenderingState saved = environment.save();
    try {
        environment.camera = scenes_->camera();
        const std::string& start = context_settings->main_script();
        loading_asker_ = context_settings->origin(start);
        load_level(start, start);
        kvr::TimerManager& timers = kvr::TimerManager::instance();
        timers.fixed_step = fixed_frame_step();
        timers.main.reset();
        timers.wall.reset();
        const bool paced = pace_idle_frames && timers.fixed_step == 0.0f;
        for (;;) {
            ++frame_counter;
            if (update(saved)) break;
            if (paced) frame_pacer.frame_ended(graphics().idle_frame_rate());
        }
    } catch (const kvr::script::VMError& error) {
        script_stack_text = scripts_->runtime()->script_stack_text();
        throw kvr::script::ScriptRTE::Error(scripts_->runtime()->format_error(error));
    } catch (...) {
        if (kvr::script::ScriptRTE* const runtime = scripts_->runtime())
            script_stack_text = runtime->script_stack_text();
        throw;
    }
    environment.restore(saved);
    send_oxa_stats("DEMO_STOP", "");
}

bool Application::update(const kvr::RenderingState&) {
    kvr::Frame frame;
    return subsystems_->frame(frame);
}

void Application::console_command(const std::string& line) {
    if (RemoteCommandServer* const remote = RemoteCommandServer::instance()) remote->execute(line);
}

void ApplicationSubsystem::step(kvr::Phase phase, kvr::Frame& frame) {
    using kvr::Phase;
    Application& app = application_;
    switch (phase) {
        case Phase::file_reads: kvr::AsyncFileReader::update_global(); break;
        case Phase::window_messages: pump_messages(); break;
        case Phase::quit:
            // The user's Ctrl-C or SIGTERM ends the loop as a quit does; the
            // scripts were left to finish the frame.
            if (stop_signalled()) {
                take_stop_signal();
                frame.end = true;
            }
            if (app.quit_requested || (app.window != nullptr && app.window->close_requested()) ||
                kvr::script::stop_requested())
                frame.end = true;
            if (const std::int32_t limit = frame_limit(); limit > 0 && app.frame_counter >= limit)
                frame.end = true;
            break;
        case Phase::pause:
            app.apply_pause_request();
            frame.paused = app.paused;
            break;
        case Phase::level_loads: {
            // A level's start-up may ask for the next level, which loads in
            // this frame too; one that asks for itself (or a ring of them)
            // would hold the frame for good, with the window frozen.
            std::int32_t loads = 0;
            while (!app.pending_level.empty()) {
                if (++loads > max_level_loads_per_frame) {
                    throw kvr::ErrorWithCStack("[Application] " + std::to_string(max_level_loads_per_frame) +
                                               " level loads in one frame, each asked for by the start-up of "
                                               "the level before, and then \"" +
                                               app.pending_level +
                                               "\": a level whose init asks for itself loads for good");
                }
                const std::string level = std::move(app.pending_level);
                app.pending_level.clear();
                app.loading_asker_ = std::move(app.pending_asker_);
                app.pending_asker_ = {};
                app.load_level(level, app.pending_bundle);
            }
            break;
        }
        case Phase::clocks: {
            // "main" moves by the real step, at most 0.2 s a frame.
            kvr::TimerManager& timers = kvr::TimerManager::instance();
            timers.update();
            frame.wall_step = timers.wall.delta_time();
            timers.main.advance(frame.wall_step < Application::max_frame_time ? frame.wall_step
                                                                              : Application::max_frame_time);
            frame.game_time = timers.game.time();
            frame.game_step = timers.game.delta_time();
            frame.main_time = timers.main.time();
            frame.main_step = timers.main.delta_time();
            break;
        }
        case Phase::idle: {
            kvr::Input* const input = app.input();
            app.idle_time = input != nullptr && app.window != nullptr && input->any_input()
                                ? 0.0f
                                : app.idle_time + frame.wall_step;
            break;
        }
        case Phase::level_update:
            if (app.level_script == nullptr) break;
            if (frame.paused) {
                app.level_script->call_with_numbers(interned<"paused_update">(), frame.main_time, frame.main_step);
            } else {
                app.level_script->call_with_numbers(interned<"update">(), frame.game_time, frame.game_step);
            }
            break;
        case Phase::level_render:
            if (app.level_script != nullptr) app.level_script->call(interned<"render">());
            break;
        case Phase::remote_commands:
            if (RemoteCommandServer* const remote = RemoteCommandServer::instance()) remote->poll();
            break;
        case Phase::reset_clocks: {
            kvr::TimerManager& timers = kvr::TimerManager::instance();
            app.pause_requested = false;
            if (app.paused) {
                timers.pausable.play();
                timers.game_animation.play();
            }
            app.paused = false;
            app.frame_counter = 0;
            timers.main.reset();
            timers.wall.reset();
            app.idle_time = 0.0f;
            break;
        }
        case Phase::switch_bundle:
            app.current_level = app.loading_level_;
            app.context_settings->set_context(app.loading_bundle_, true);
            break;
        default: break;
    }
}
