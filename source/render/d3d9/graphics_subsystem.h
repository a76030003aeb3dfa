// The graphics subsystem: everything that draws and the display it draws
// on.
//
// It owns the texture database, the display parameters and the adapter's
// display modes, the renderer-settings-dirty flag, the render system, the
// render device (device(); d3d_device() is the same object while it is the
// Direct3D device, else null), the rendering environment, the video texture
// pool, the render layer set-up, the render information receiver and list,
// the letterbox mode, the frame-rate lock and the frame statistics.
//
// Stages: texture_database (empty); display (the display parameters, read
// from the renderer settings file the context names, with the stats
// subsystem's render settings block; the program's main window sized and
// centred); device (the render system, the Direct3D device it draws with
// and the rendering environment; "RenderCaps" offered); display_mode (the
// first display mode); video_textures (the pool); layer_setup; texture_sets
// (the context's textures folder); layers (the context's layers file);
// clear_colour (the device's, 0). The letterbox mode is the application's
// choice (choose_letterbox). Each stage's stop undoes it; stopping the
// display mode writes the last frame where the environment asks for it
// (TORVAN_LAST_FRAME), stopping the device lets go of the render
// information and the display modes (script values), then deletes the
// device, the environment and the render system.
//
// Phases: each frame the device's target is cleared (and letterboxed), the
// debug lines restarted, video textures held while paused or updated while
// running, and the frame presented; a level load empties the material
// manager, frees the dynamic texture scope, locks the frame rate to 1 and,
// once the level's script ran, rebuilds the device's resources.
//
// A display mode change also shows in the program's main window (the one
// the running set provides; none without) and in whatever
// display_mode_applied tells (the application's platform settings: frame
// period, screen size). The render settings block belongs to the stats
// subsystem; the operations that read or write it are given it. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "script/libraries/script_vector.h"
#include "script/script_value.h"
#include "script/subsystem.h"

class SystemInfo;
class Win32Window;

namespace kvr {

struct GammaRamp;
class RenderDevice;
class RenderLayerSetup;
class RenderSystem;
class RenderingEnvironment;
class StatsBlock;
class Subsystems;
class TextureDB;
class VideoTexturePool;
namespace script {
class Library;
}  // namespace script
namespace wd3d {
class D3DRenderDevice;
class D3DRenderDeviceParameters;
}  // namespace wd3d

class GraphicsSubsystem final : public Subsystem {
public:
    explicit GraphicsSubsystem(Subsystems& subsystems);
    ~GraphicsSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // Told of every display mode the device takes: its resolution, its
    // refresh rate and the desktop's (0 without a window).
    std::function<void(float width, float height, std::int32_t refresh_rate, std::int32_t desktop_refresh_rate)>
        display_mode_applied;

    // The steps of the stages, for tools and tests that start only some.
    void make_texture_database();
    // Fresh display parameters read from the renderer settings file, with
    // the block; a file that cannot be read is written anew and read again
    // (settings_dirty() then), and throws ErrorWithCStack
    // "Failed loading: " + file + "\n" when it still cannot be. With a
    // window, a windowed mode takes the desktop's refresh rate, the window
    // takes the resolution as its client size and is centred, and the
    // parameters draw into it.
    void read_display_settings(const std::string& file, StatsBlock& render_settings);
    // The render system, the Direct3D device it draws with, and the
    // rendering environment, whose render settings are the block (null:
    // none).
    void make_device(StatsBlock* render_settings);
    // The first display mode: the device queued, the window focused, the
    // mode set (a mode the device refuses has the settings file written
    // anew and read again, and is tried once more with the Direct3D
    // device; throws ErrorWithCStack "Failed setting up render device."
    // when that fails too, "Failed loading: ..." as above), the window
    // shown, the render caps published, display_mode_applied told,
    // textures allowed unless in the editor, and the block's "brightness"
    // applied when it has one.
    void start_display(const std::string& file, StatsBlock& render_settings, bool editor);
    // Loaded from "data/settings/video_texture_pool.xml".
    void make_video_texture_pool();
    // Threaded video allowed, and the layer set-up of the device.
    void make_layer_setup();
    void load_textures(const std::string& folder);
    void load_layers(const std::string& file);
    // 2 (wide screen) when the platform settings' "video_widescreen" is
    // true, else 1 (letterbox) when "video_letterbox" is.
    void choose_letterbox(const StatsBlock& platform_settings);

    // The drawing device's last presented frame as an X8R8G8B8 TGA file on
    // the host (a test aid); false when the device draws nothing or the
    // file cannot be written.
    bool write_last_frame(const std::string& file);

    // The render information and the display modes, which hold script
    // values; the device, the environment and the render system; the
    // texture database.
    void release_script_values();
    void release_device();
    void release();

    // Null before they are made (or after release).
    TextureDB* texture_database() const { return texture_database_.get(); }
    RenderSystem* render_system() const { return render_system_.get(); }
    RenderDevice* device() const { return device_.get(); }
    wd3d::D3DRenderDevice* d3d_device() const { return d3d_device_; }
    RenderingEnvironment* environment() const { return environment_.get(); }
    VideoTexturePool* video_texture_pool() const { return video_texture_pool_.get(); }
    // The Direct3D device's render capabilities block ("RenderCaps"); null
    // without that device.
    script::Library* render_caps() const;

    // Puts another device in the Direct3D device's place (there is no
    // Direct3D view then); the render system draws with it. For tools and
    // tests that record what is drawn.
    void use_device(std::unique_ptr<RenderDevice> device);

    wd3d::D3DRenderDeviceParameters& display_parameters() { return *display_parameters_; }
    // The current adapter's modes; "modes" of the render settings refers
    // to it. Not script-owned: level loads leave it alone.
    script::ScriptVector& display_modes() { return display_modes_; }
    // Set when start-up had to write the renderer settings anew; cleared
    // by apply_render_settings.
    bool settings_dirty() const { return settings_dirty_; }

    // The display mode into the block ("resolution", "fullscreen", and
    // "adapter" and "driver" when the adapter is listed) and its adapter's
    // modes into display_modes, which "modes" refers to.
    void publish_render_caps(StatsBlock& render_settings);
    // set_mode(width, height [, fullscreen [, refresh rate]]): numbers are
    // truncated; a refresh rate counts only for full screen. Fewer than two
    // arguments raise TSError. A mode the device refuses throws
    // ErrorWithCStack "Failed settings new video mode." (the parameters
    // keep the refused values, the screen size stays).
    void set_mode(const script::ArgumentList& list);
    // The block's mode and brightness; clears settings_dirty. Nothing more
    // without "resolution" and "fullscreen"; fails like set_mode.
    void apply_render_settings(StatsBlock& render_settings);
    // Quality choices from the video memory and the card's power, written
    // into the block where it has the value with the right kind.
    void autodetect_render_settings(StatsBlock& render_settings, SystemInfo& system_info);
    // A gamma ramp of entries i / 255 * brightness, clamped to 0..1.
    void set_brightness(float brightness);
    // Into the device, and the window's display where it has one.
    void apply_gamma_ramp(const GammaRamp& ramp);

    // The render information receiver and its list: the Direct3D device
    // gets a new, empty list to record into (recording on, count 0), the
    // previous receiver and list are dropped. Without the Direct3D device
    // only the receiver and the list are kept.
    void set_render_info(script::ScriptValue receiver);
    const script::ScriptValue& render_info() const { return render_info_; }
    script::ScriptVector* render_info_list() const { return render_info_list_.get(); }
    // A world viewport was drawn (the Direct3D device counts them).
    void count_world_view();
    // The Direct3D device's resources made anew; nothing without it.
    void rebuild_resources();
    // The Direct3D device's shader library of the name, loaded or let go;
    // nothing without that device. Loading throws the library's error.
    void load_shader_library(const std::string& name);
    void unload_shader_library(const std::string& name);

    // 0 none, 1 letterbox, 2 wide screen.
    std::int32_t letterbox_mode() const { return letterbox_mode_; }
    void set_letterbox_mode(std::int32_t mode) { letterbox_mode_ = mode; }
    // The frames a second that a loop nothing holds back keeps to: while
    // the device shows nothing (the memory device), the renderer settings'
    // refresh rate (60 where they give none); 0 while a device draws, whose
    // display paces it, or while another device than the engine's is used.
    double idle_frame_rate() const;
    static constexpr double default_idle_frame_rate = 60.0;
    std::int32_t frame_rate_lock() const { return frame_rate_lock_; }
    // 0..4; other values are ignored.
    void lock_frame_rate(std::int32_t mode);
    bool video_threading_allowed() const { return video_threading_allowed_; }

    // Kept for scripts; nothing measures them.
    std::int32_t fps() const { return fps_; }
    // Null outside the layer_setup stage.
    RenderLayerSetup* layer_setup() const { return layer_setup_.get(); }
    std::int32_t batch_count() const { return batch_count_; }
    std::int32_t triangle_count() const { return triangle_count_; }
    std::int32_t texture_switches() const { return texture_switches_; }

private:
    // The program's main window; null without one.
    Win32Window* window() const;
    // The block's "brightness", when it has one.
    void apply_brightness(const StatsBlock& render_settings);
    // Marks the settings dirty, writes them anew and reads them back; throws
    // "Failed loading: " + file + "\n" when they still cannot be read.
    void rewrite_renderer_settings(const std::string& file, StatsBlock& render_settings);
    // Steps the display through the mode in the parameters: the window
    // focused and shown, the device's mode, the window's full-screen state,
    // then display_mode_applied.
    void change_display_mode();
    void mode_applied();
    // The frame's first steps: the whole target cleared, the letterbox.
    void prepare_device();

    Subsystems& subsystems_;
    std::unique_ptr<TextureDB> texture_database_;
    // Always there; start-up reads them anew.
    std::unique_ptr<wd3d::D3DRenderDeviceParameters> display_parameters_;
    script::ScriptVector display_modes_{false};
    bool settings_dirty_ = false;
    std::unique_ptr<RenderSystem> render_system_;
    std::unique_ptr<RenderDevice> device_;
    wd3d::D3DRenderDevice* d3d_device_ = nullptr;
    std::unique_ptr<RenderingEnvironment> environment_;
    std::unique_ptr<VideoTexturePool> video_texture_pool_;
    bool video_threading_allowed_ = false;
    std::unique_ptr<RenderLayerSetup> layer_setup_;
    script::ScriptValue render_info_;
    std::unique_ptr<script::ScriptVector> render_info_list_;
    std::int32_t letterbox_mode_ = 0;
    std::int32_t frame_rate_lock_ = 0;
    std::int32_t fps_ = 0;
    std::int32_t batch_count_ = 0;
    std::int32_t triangle_count_ = 0;
    std::int32_t texture_switches_ = 0;
};

}  // namespace kvr
