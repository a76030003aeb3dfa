// The root object of the game.
//
// The process entry makes exactly one Application after the main window,
// gives it the window, initialises it, runs its frame loop and destroys it.
// The object is the script library "Application": its members are the
// scripts' face of the game and delegate to the subsystems, each of which
// lives in the library it manages and owns that subsystem's state
// (script/subsystem.h). The application makes the running set of every
// subsystem the libraries registered (script/subsystems.h) at construction;
// init starts them stage by stage in the order of application/start_up.h,
// update runs the phases of one frame, load_level those of a level change,
// and the destructor stops them in reverse. Its own part of those stages
// and phases (the context file, the system information, the levels, the
// window's events, the clocks, the level script's calls) is the
// application subsystem (application_subsystem.h).
//
// What is the application's own: the platform settings, the context
// settings, the system information, the levels, pause and quit, the frame
// counter and idle time, the script viewports and textures, the window and
// the message box. The fields are shared by the frame loop, the level
// loader and the script members, which is why they are public.
//
// Construction empties the containers, sets the defaults below, makes
// `platform` (which starts the physics kit's base system) and the running
// subsystems, which hold nothing yet. The destructor first lets go of what
// the application holds of scripts (the level script, the script viewports
// and textures that scripts still hold), then stops the subsystems in
// reverse start-up order: whatever never started is skipped, so an object
// whose initialisation failed half-way is destroyed safely. The
// body-template database is the process's and stays.
//
// Script viewports and script textures belong to the application from
// their creation on; it deletes one when the last script value of it goes
// (the release hooks it installs while it exists), and the rest with
// itself.
//
// Levels: load_level tears the previous level down and runs the new level's
// script (see its comment); a level name is a path below the data folder
// and may not leave it (absolute, drive-qualified or ".." names are
// refused before anything changes). reload_levels_xml lists the levels
// folder's "level.xml" files; setup_scenes reads the scene configuration
// (scene/scene_configuration.h). publish_render_caps writes the display mode
// and the adapter's modes into the render settings block
// (render/d3d9/renderer_settings.h).
//
// One instance at a time (a second ends the process). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application/frame_pacer.h"
#include "application/platform_settings.h"
#include "game/world/world_subsystem.h"
#include "network/network_subsystem.h"
#include "online/stats_subsystem.h"
#include "physics/physics_subsystem.h"
#include "render/d3d9/graphics_subsystem.h"
#include "scene/scene_subsystem.h"
#include "script/class.h"
#include "script/language/script_rte.h"
#include "script/language/script_subsystem.h"
#include "script/libraries/callback_subsystem.h"
#include "script/script_value.h"
#include "sound/sound_subsystem.h"
#include "utility/math/math_types.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

class ApplicationViewPort;
class ContextSettings;
class ScriptableTextureBase;
class SystemInfo;
class UnitDatabase;
class Win32Window;

namespace kvr {
class Input;
class PostProcessingEffect;
class Registry;
struct RenderingState;
class SoundDevice;
class StatsBlock;
class Subsystems;
class XMLNode;
class XMLParser;
namespace gui {
class Movie;
}  // namespace gui
namespace script {
class MemberSet;
class ScriptTCList;
}  // namespace script
}  // namespace kvr

// True when name is a relative path that stays below the folder it is
// joined to: not empty, no leading separator, no drive (no ':'), and no
// ".." component.
bool is_confined_level_name(std::string_view name);

class Application : public kvr::Singleton<Application>, public kvr::Class<Application> {
public:
    using idstring = kvr::script::idstring;

    // The description's name; the application has no class id.
    static constexpr std::string_view script_name = "Application";

    // The reference field of view of the scenes' fov_ratio, 30 degrees.
    static constexpr float reference_fov = 0.5235988f;

    static void register_members(kvr::script::MemberSet& set);

    // Runs the engine's start-up registration (start_up.h) first, then
    // makes the running subsystems.
    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Loads the level's script below the data folder and runs its "init",
    // after tearing down the previous level: materials, scene resets, the
    // dynamic texture scope and sounds stopped; pause cleared; clocks and
    // frame counter at 0; callback lists and script-owned containers
    // emptied; bundle switched. Throws kvr::ErrorWithCStack for a level
    // name that leaves the data folder (nothing changed then). A script that
    // cannot be loaded throws the script runtime's error and the previous
    // level script stays; an "init" that fails throws with the new script
    // already in place.
    void load_level(const std::string& level, const std::string& bundle);
    // levels_xml becomes the levels document of the levels folder
    // (levels_document.h).
    void reload_levels_xml();
    // Reads the scene configuration into the scenes' table
    // (scene_configuration.h).
    void setup_scenes(const std::string& file);
    // The display mode into the render settings block ("resolution",
    // "fullscreen", and "adapter" and "driver" when the adapter is listed)
    // and its adapter's modes into the display modes, which "modes" refers
    // to.
    void publish_render_caps();

    // Makes the member table of every registered class, then starts every
    // subsystem stage by stage (start_up.h): the settings the context file
    // names are read, the display mode set (writing the renderer settings
    // anew when they cannot be read or their mode cannot be set), the sound
    // device made (silent when OpenAL cannot start), the body templates and
    // unit definitions loaded, and the global libraries registered in the
    // combined library that becomes the scripts' root.
    // False only when the graphics API is too old (the user is told through
    // show_message). Failures throw: kvr::ErrorWithCStack "Failed loading: "
    // + the settings file + "\n" when the renderer settings cannot be read
    // even after writing them, "Failed setting up render device." when the
    // mode cannot be set even then, and the subsystems' own errors.
    // window may be null (no window is sized, shown or asked).
    bool init();

    // The longest step of the "main" clock in one frame, in seconds.
    static constexpr float max_frame_time = 0.2f;

    // Loads the start level and runs frames until one reports the end. A
    // script error leaves as kvr::script::ScriptRTE::Error with the script's
    // position; any error leaves with script_stack_text kept.
    void run();
    // One frame: the frame phases of start_up.h; true when the game is to
    // end (a quit request or a closed window, noticed right after the
    // window's events). In order: finished file reads, window events, the
    // pause request, queued level loads, the clocks, the device's target
    // cleared (and letterboxed), input, the debug lines, then running: the
    // triggers, the script's "update" (game time and step), the "running"
    // and "both" callbacks, the world, the scenes, video textures and the
    // sound device's debug view; or paused: video textures held, the
    // triggers, "paused_update" (main time and step), the "paused" and
    // "both" callbacks, the world (step 0) and the scenes; then the script's
    // "render", the device's present, the sound update and the network.
    bool update(const kvr::RenderingState& saved);

    // The pause state asked for becomes the one in effect; the "pausable"
    // and "game_animation" timers stop or go on with it. Called at the start
    // of every frame.
    void apply_pause_request();

    // Script members (application_state.cpp). State and flow:
    std::string running() const { return current_level; }
    std::string context() const;
    bool debug_build() const { return false; }
    // "wall", "main" and their children at 0, idle time 0, the three
    // callback lists reset.
    void reset_timers();
    bool is_paused() const { return paused; }
    // Takes effect at the start of the next frame.
    void set_pause(bool pause) { pause_requested = pause; }
    bool pause_ai() const { return false; }
    void set_pause_ai(bool) {}
    void quit() { quit_requested = true; }
    void debug_break(std::int32_t) {}
    // The "game" timer's time.
    float time() const;
    bool editor() const;
    idstring mode() const;
    kvr::XMLNode* levels_document() const;
    kvr::Vector3 camera_position() const;
    bool settings_dirty() const;
    // (screen width, screen height, 0).
    kvr::Vector3 screen_resolution() const;
    kvr::script::ScriptTCList* running_callbacks() const;
    kvr::script::ScriptTCList* paused_callbacks() const;
    kvr::script::ScriptTCList* both_callbacks() const;
    // Empties what the value holds (a script instance's members become void).
    void clean(kvr::script::ScriptValue value);
    // Runs the command line (split at blanks, double quotes grouping; no
    // shell) in the data directory: -1 when it cannot start, 1 when not
    // waiting, else its exit code (-1 when that cannot be had).
    std::int32_t system(const std::string& command, bool wait) const;
    // Stats blocks by name.
    kvr::StatsBlock* get_statsblock(idstring name) const;
    void clear_statsblocks();

    // Debug drawing: into the frame's debug lines, or the unpaused ones.
    // Colour components are clamped to 0..1; alpha is opaque.
    void draw_line(const kvr::Vector3& from, const kvr::Vector3& to, float r, float g, float b);
    void draw_line_unpaused(const kvr::Vector3& from, const kvr::Vector3& to, float r, float g, float b);
    void draw_circle(const kvr::Vector3& centre, float radius, float r, float g, float b, const kvr::Vector3& axis);
    void draw_sphere(const kvr::Vector3& centre, float radius, float r, float g, float b);
    void draw_sphere_unpaused(const kvr::Vector3& centre, float radius, float r, float g, float b);
    void draw_cylinder(const kvr::Vector3& a, const kvr::Vector3& b, float radius, float r, float g, float bl);
    void draw_cone(const kvr::Vector3& apex, const kvr::Vector3& base, float radius, float r, float g, float b);
    // Axes of length 100: x red, y green, z blue.
    void draw_rotation(const kvr::Vector3& position, const kvr::GQuat& rotation);
    // A scene object's bounding box placed by its world matrix; nothing for
    // any other value.
    void draw(kvr::script::ScriptValue value, float r, float g, float b);

    // Display.
    // A gamma ramp of entries i / 255 * brightness, clamped to 0..1.
    void set_brightness(float brightness);
    // Clamped to 0..1, alpha 0.
    void set_clear_color(const kvr::Vector3& rgb);
    void set_back_buffer_clear(bool) {}
    // The machine's master volume, 0..1 (platform/system).
    void set_system_volume(float volume);
    float get_system_volume() const;

    // Render set-up.
    void load_render_templates(const std::string& file) const;
    void unload_render_templates(const std::string& file) const;
    void unload_shader_config(const std::string& name) const;
    void add_to_dynamic_texture_scope(const std::string& file) const;
    void unload_dynamic_texture_scope() const;
    void load_global_material_manager() const;

    // Display mode, render settings and gamma (application_display.cpp).
    // set_mode(width, height [, fullscreen [, refresh rate]]): numbers are
    // truncated; a refresh rate counts only for full screen. Fewer than two
    // arguments raise TSError. A mode the device refuses throws
    // kvr::ErrorWithCStack "Failed settings new video mode." (the parameters
    // keep the refused values, the screen size stays).
    void set_mode(const kvr::script::ArgumentList& list);
    // The mode and brightness of the render settings block; clears the
    // renderer-settings-dirty flag. Nothing more without "resolution" and
    // "fullscreen"; fails like set_mode.
    void apply_render_settings();
    // Quality choices from the video memory and the card's power, written
    // into the block where it has the value with the right kind.
    void autodetect_render_settings();
    // Three vectors (red, green, blue) of at least 256 numbers 0..1 each;
    // fewer arguments, void, another class or short vectors raise TSError.
    void set_gamma_ramp(const kvr::script::ArgumentList& list);
    // Resizes the three vectors to 256 and fills them with the ramp.
    void get_gamma_ramp(const kvr::script::ArgumentList& list);
    // 0..4; other values are ignored.
    void lock_framerate(std::int32_t mode);
    // The shader library of the name without its last extension; failures
    // are dropped.
    void load_shader_config(const std::string& name) const;

    // Named stats blocks (application_services.cpp). A copy of the
    // template under the name, replacing (and deleting) an earlier block;
    // null, changing nothing, for an unknown template.
    kvr::StatsBlock* make_statsblock(idstring name, idstring template_name);
    void remove_statsblock(idstring name);

    // Sound switching: each replaces the current device (the old one is
    // deleted first) and points the "Sound" proxy at the new one, carrying
    // the listener over. enable_sound makes the factory's device unless the
    // sound settings choose "nil"; without a factory, or when it answers
    // null, the silent device. An error of the factory leaves the silent
    // device in place and then reaches the caller. restart_sound is
    // disable_sound then enable_sound, after which the old device's ambient
    // sounds and sounds playing a looping definition start again.
    void disable_sound();
    void enable_sound();
    void restart_sound();

    // Host services, diagnostics and level requests.
    // Asks for the level to be loaded by the next frame (bundle: the level
    // when empty); a later request replaces it, an empty level cancels.
    void exec(const std::string& level, const std::string& bundle);
    std::string get_clipboard() const;
    void set_clipboard(const std::string& text);
    // The local time by strftime's format ("%Y-%m-%d %H:%M" when empty).
    std::string date(const std::string& format) const;
    // date at a given moment (seconds since the epoch).
    static std::string date_at(std::int64_t moment, const std::string& format);
    // The computer's name, "unknown" when the system does not tell.
    std::string host_name() const;
    std::string version() const;
    // Raises TSError with the message.
    [[noreturn]] void throw_exception(const std::string& message);
    // Accepted and discarded: each value's text is taken, nothing is shown.
    void error(const kvr::script::ArgumentList& values);
    void debug(const kvr::script::ArgumentList& values);
    void stack_dump();
    void push_debug_scope(const std::string& name);
    // Nothing when empty.
    void pop_debug_scope();
    // The process-wide debug scope stack, oldest first.
    static const std::vector<std::string>& debug_scopes();
    // Usage tracking (usage_tracking.h).
    void send_usage_event(const std::string& event, const std::string& data);

    // Script viewports and textures (application_render.cpp). A viewport
    // covers the rectangle (fractions of the viewport it is drawn in) and
    // goes at the end of viewports.
    ApplicationViewPort* create_world_viewport(float left, float top, float width, float height);
    ApplicationViewPort* create_faroptic_viewport(float left, float top, float width, float height);
    ApplicationViewPort* create_scene_viewport(float left, float top, float width, float height);
    // ScriptableTextureBase::create's texture, kept in created_textures;
    // null (void) for an unknown kind.
    ScriptableTextureBase* create_texture(const kvr::script::ArgumentList& list);
    // Deletes the viewport, closing its gap in the list; one that is not in
    // the list is left alone.
    void remove_viewport(ApplicationViewPort* viewport);
    // Deletes the texture; the list's last one takes its place. One that is
    // not in the list is left alone.
    void remove_texture(ScriptableTextureBase* texture);
    // The script member "render": (scene name, viewport [, texture]). The
    // viewport's camera is updated, then, for a scene of the configuration,
    // the scene is drawn through the viewport into the device (or into the
    // texture's render target) with the scene's clear flags and wireframe
    // state; the "World" scene through a main view also keeps that camera's
    // position, rotation and fov_ratio. The device's viewport rectangle (the
    // whole target when it reports none) and the rendering environment are
    // put back, also when drawing throws. Fewer than two arguments do
    // nothing; a void viewport raises TSError "[Application] ...", an
    // argument of another class the conversion's TSError. A void texture
    // counts as none.
    void render(const kvr::script::ArgumentList& list);

    // The post processor of that name in the render layer set-up
    // (render/lighting/post_processor.h): a new instance of the named effect
    // as its current one, the current instance, its effect's name, and its
    // file read again. A name of no post processor (or an effect it lacks)
    // answers void or the empty name and changes nothing.
    kvr::script::ScriptValue set_post_processor_effect(idstring post_processor, idstring effect);
    kvr::script::ScriptValue get_post_processor_effect(idstring post_processor) const;
    idstring get_post_processor_effect_name(idstring post_processor) const;
    void reload_post_processor(idstring post_processor);
    // Null for a name of none.
    kvr::PostProcessingEffect* post_processor(idstring name) const;
    // The GUI movie whose trigger fired last; void before any trigger and
    // once that movie is gone.
    kvr::gui::Movie* get_running_movie() const;

    // The script member "render_info": keeps the receiver and gives the
    // Direct3D device a new, empty list to record into (recording on, count
    // 0), dropping the previous receiver and list. The device records
    // nothing yet and nobody calls the receiver; without the Direct3D device
    // only the receiver and the list are kept.
    void set_render_info(kvr::script::ScriptValue receiver);

    // Kept for scripts; they measure or report nothing.
    std::int32_t frames_per_second() const;
    std::int32_t batches() const;
    std::int32_t triangles() const;
    std::int32_t switches() const;
    std::int32_t stall_log_size() const { return 0; }
    std::string stall_log_message(std::int32_t) const { return {}; }
    float stall_log_age(std::int32_t) const { return 0.0f; }
    void profile_step(const std::string&) {}
    void profile_end_step() {}
    void reset_profiler() {}
    void stats(const std::string&, const std::string&) {}
    // Runs the line as a developer console command (remote_command_server.h).
    void console_command(const std::string& line);

    // The subsystems (script/subsystem.h), as the running set holds them.
    kvr::Subsystems& subsystems() const { return *subsystems_; }
    kvr::ScriptSubsystem& scripts() const { return *scripts_; }
    kvr::CallbackSubsystem& callbacks() const { return *callbacks_; }
    kvr::GraphicsSubsystem& graphics() const { return *graphics_; }
    kvr::StatsSubsystem& statsblocks() const { return *statsblocks_; }
    kvr::SceneSubsystem& scenes() const { return *scenes_; }
    kvr::SoundSubsystem& sound() const { return *sound_; }
    kvr::NetworkSubsystem& network() const { return *network_; }
    kvr::PhysicsSubsystem& physics() const { return *physics_; }
    kvr::WorldSubsystem& world() const { return *world_; }
    // The input system over the main window; null without a window.
    kvr::Input* input() const;
    // The unit type records ("UnitDatabase"); null before start-up makes them.
    UnitDatabase* units() const;
    // The main window from now on (null: none): the subsystems that show in
    // it or read its events find it. The process entry gives it before init.
    void set_window(Win32Window* main_window);

    // The fields, in the order of their use by start-up. Owned unless said.
    // The process's registry, made by the start-up list (start_up.h) before
    // anything else, since the platform settings start the physics kit
    // through the hooks it installs.
    const kvr::Registry& registry;
    PlatformSettings platform;
    bool paused = false;
    bool pause_requested = false;
    // Owned through the script runtime.
    kvr::script::ScriptRTE::LoadedScript* level_script = nullptr;
    std::string current_level;
    std::string pending_level;
    std::string pending_bundle;
    std::unique_ptr<ContextSettings> context_settings;
    float idle_time = 0.0f;
    std::unique_ptr<SystemInfo> system_info;
    // Its root is the "levels" element.
    std::unique_ptr<kvr::XMLParser> levels_xml;
    // The script viewports, in creation order; owned.
    std::vector<ApplicationViewPort*> viewports;
    // The script textures; owned.
    std::vector<ScriptableTextureBase*> created_textures;
    // The script call stack when a script error ended the frame loop.
    std::string script_stack_text;
    std::int32_t frame_counter = 0;
    // Set by the engine program: while the device shows nothing (the memory
    // device), run waits between frames to the renderer settings' refresh
    // rate (GraphicsSubsystem::idle_frame_rate), unless TORVAN_FRAME_STEP
    // steps the game's time, when frames follow each other at once.
    bool pace_idle_frames = false;
    FramePacer frame_pacer;
    // Given by the process entry (set_window); not owned.
    Win32Window* window = nullptr;
    bool quit_requested = false;
    // How the user is told what stops the start (text, title); standard
    // error when empty. The process entry installs its message box.
    std::function<void(const std::string& text, const std::string& title)> message_box;

private:
    friend class ApplicationSubsystem;

    void show_message(const std::string& text, const std::string& title) const;
    // Deletes every script viewport and texture left.
    void delete_script_views();
    // World viewports whose listener is on a device move to the new one.
    void sound_device_replaced(kvr::SoundDevice* device);

    std::unique_ptr<kvr::Subsystems> subsystems_;
    kvr::ScriptSubsystem* scripts_;
    kvr::CallbackSubsystem* callbacks_;
    kvr::GraphicsSubsystem* graphics_;
    kvr::StatsSubsystem* statsblocks_;
    kvr::SceneSubsystem* scenes_;
    kvr::SoundSubsystem* sound_;
    kvr::NetworkSubsystem* network_;
    kvr::PhysicsSubsystem* physics_;
    kvr::WorldSubsystem* world_;
    // The level that load_level is loading, for its phases.
    std::string loading_level_;
    std::string loading_bundle_;
    // Who asked for the pending level and for the one loading (the script
    // line of its exec, or the context file's line), for the error of a
    // level that cannot be loaded.
    kvr::DataPlace pending_asker_;
    kvr::DataPlace loading_asker_;
};
