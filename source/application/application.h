// The root object of the game.
//
// The process entry makes exactly one Application after the main window,
// gives it the window, initialises it, runs its frame loop and destroys it.
// The object is the script library "Application" and the owner of the
// global services that its initialisation creates; its fields are shared by
// the frame loop, the level loader and the script members, which is why
// they are public.
//
// Construction only empties the containers, sets the defaults below and
// makes `platform` (which starts the physics kit's base system); every
// other service is made by the initialisation. The destructor first lets go
// of everything that holds script values (the level script, the timed
// callbacks, the stats blocks, the render information, the display modes,
// the scenes, the camera), then deletes the script runtime and the global
// libraries, then the render, sound and file services, the context
// settings last but one (the file systems go with them) and `platform`
// last. Whatever was never made is skipped, so an object whose
// initialisation failed half-way is destroyed safely.
//
// Subsystems the object does not hold yet (they come with their own
// folders): the world and its units, effects and physics, input, the
// search structures, the unit database and mass units, the video player,
// the saved games, the network and matchmaking, the body templates, the
// effect physics, the radiosity generator and lightmaps, the atom-batcher
// registry, the viewports and script textures, the GUI movie that runs a
// trigger, and the OpenAL sound device.
//
// Levels: load_level tears the previous level down and runs the new level's
// script (see its comment); a level name is a path below the data folder
// and may not leave it (absolute, drive-qualified or ".." names are
// refused before anything changes). reload_levels_xml lists the levels
// folder's "level.xml" files; setup_scenes reads the scene configuration
// (scene_configuration.h). publish_render_caps writes the display mode and
// the adapter's modes into the render settings block (renderer_settings.h).
//
// One instance at a time (a second ends the process). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "application/platform_settings.h"
#include "application/scene_configuration.h"
#include "script/language/script_rte.h"
#include "script/libraries/script_vector.h"
#include "script/library_helper.h"
#include "script/script_value.h"
#include "utility/idstring.h"
#include "utility/math_types.h"
#include "utility/singleton.h"

class ContextSettings;
class SceneManager;
class SilhouetteTexturizer;
class SystemInfo;
class Win32Window;

namespace kvr {
class Camera;
class ProxySoundDevice;
class RenderDevice;
class RenderLayerSetup;
class RenderSystem;
class RenderingEnvironment;
class ScriptFileSystem;
class SoundDevice;
class StatsBlock;
class StatsBlockDatabase;
class TextureDB;
class VideoTexturePool;
class XMLParser;
namespace script {
class CombinedLibrary;
class ContainersLibrary;
class GlobalLibraries;
class MathLibrary;
class MemberSet;
class ScriptTCList;
class ScriptUtility;
}  // namespace script
namespace wd3d {
class D3DRenderDevice;
class D3DRenderDeviceParameters;
}  // namespace wd3d
}  // namespace kvr

// True when name is a relative path that stays below the folder it is
// joined to: not empty, no leading separator, no drive (no ':'), and no
// ".." component.
bool is_confined_level_name(std::string_view name);

class Application : public kvr::Singleton<Application>,
                    public kvr::script::LibraryHelper,
                    public kvr::script::StaticMemberSet<Application> {
public:
    using idstring = kvr::script::idstring;

    // The reference field of view of fov_ratio, 30 degrees.
    static constexpr float reference_fov = 0.5235988f;

    static void register_members(kvr::script::MemberSet& set);

    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Script library.
    std::string description() const override { return "<Application>"; }
    kvr::script::MemberSet& member_set() override { return members(); }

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
    // levels_xml becomes a "levels" element holding a copy of the root of
    // the levels folder's own "level.xml" and then of each sub-folder's, in
    // listing order; unreadable files are skipped.
    void reload_levels_xml();
    // Reads the scene configuration into scenes (scene_configuration.h).
    void setup_scenes(const std::string& file);
    // The display mode into the render settings block ("resolution",
    // "fullscreen", and "adapter" and "driver" when the adapter is listed)
    // and its adapter's modes into display_modes, which "modes" refers to.
    void publish_render_caps();

    // The fields, in the order of their use by start-up. Owned unless said.
    PlatformSettings platform;
    bool paused = false;
    bool pause_requested = false;
    // Owned through the script runtime.
    kvr::script::ScriptRTE::LoadedScript* level_script = nullptr;
    std::string current_level;
    std::string pending_level;
    std::string pending_bundle;
    std::unique_ptr<ContextSettings> context_settings;
    std::unique_ptr<kvr::RenderingEnvironment> rendering_environment;
    std::unique_ptr<kvr::RenderSystem> render_system;
    float idle_time = 0.0f;
    std::unique_ptr<kvr::RenderDevice> render_device;
    // render_device when it is the Direct3D device, else null; not owned.
    kvr::wd3d::D3DRenderDevice* d3d_device = nullptr;
    std::unique_ptr<kvr::SoundDevice> sound_device;
    std::unique_ptr<kvr::ProxySoundDevice> sound_proxy;
    std::unique_ptr<kvr::script::ScriptRTE> script_runtime;
    std::unique_ptr<kvr::script::CombinedLibrary> global_library;
    // The libraries the subsystems offer; owns the libraries below.
    std::unique_ptr<kvr::script::GlobalLibraries> offered_libraries;
    kvr::script::MathLibrary* math_library = nullptr;
    kvr::script::ContainersLibrary* containers_library = nullptr;
    std::unique_ptr<kvr::StatsBlockDatabase> statsblock_database;
    std::unique_ptr<kvr::StatsBlock> global_settings;
    std::unique_ptr<kvr::StatsBlock> render_settings;
    std::map<idstring, std::unique_ptr<kvr::StatsBlock>> named_statsblocks;
    SceneTable scenes;
    std::unique_ptr<kvr::TextureDB> texture_database;
    // The "show_ai_graphs" value of global_settings, or null; not owned.
    bool* show_ai_graphs = nullptr;
    // 0 none, 1 letterbox, 2 wide screen.
    std::int32_t letterbox_mode = 0;
    std::unique_ptr<kvr::VideoTexturePool> video_texture_pool;
    SilhouetteTexturizer* silhouette_texturizer = nullptr;
    bool video_threading_allowed = false;
    // Its root is the "levels" element.
    std::unique_ptr<kvr::XMLParser> levels_xml;
    std::int32_t frame_rate_lock = 0;
    std::unique_ptr<kvr::script::ScriptTCList> tc_running;
    std::unique_ptr<kvr::script::ScriptTCList> tc_paused;
    std::unique_ptr<kvr::script::ScriptTCList> tc_both;
    std::unique_ptr<kvr::RenderLayerSetup> render_layer_setup;
    std::unique_ptr<kvr::Camera> camera;
    // The camera of the last main view of the world; until one is drawn, a
    // camera at the origin without rotation and the reference field of view.
    kvr::Vector3 last_camera_position;
    kvr::GQuat last_camera_rotation;
    float fov_ratio = 1.0f;
    kvr::script::ScriptUtility* script_utility = nullptr;
    kvr::ScriptFileSystem* script_file_system = nullptr;
    // The script call stack when a script error ended the frame loop.
    std::string script_stack_text;
    std::int32_t frame_counter = 0;
    kvr::script::ScriptValue render_info;
    kvr::script::ScriptVector* render_info_vector = nullptr;
    std::int32_t fps = 0;
    std::int32_t batch_count = 0;
    std::int32_t triangle_count = 0;
    std::int32_t texture_switches = 0;
    // Given by the process entry; not owned.
    Win32Window* window = nullptr;
    bool quit_requested = false;
    std::unique_ptr<kvr::wd3d::D3DRenderDeviceParameters> display_parameters;
    // Not script-owned: level loads leave it alone.
    kvr::script::ScriptVector display_modes{false};
    std::unique_ptr<SystemInfo> system_info;
    bool render_settings_dirty = false;
};
