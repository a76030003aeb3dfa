// The application's render subsystem: everything that draws and the
// display it draws on.
//
// It owns the texture database, the display parameters and the adapter's
// display modes, the renderer-settings-dirty flag, the render system, the
// render device (device(); d3d_device() is the same object while it is the
// Direct3D device, else null), the rendering environment, the video texture
// pool, the render layer set-up, the render information receiver and list,
// the letterbox mode, the frame-rate lock and the frame statistics.
//
// Start-up makes them through the steps below, in this order (other
// subsystems' steps come between them): the texture database; the display
// parameters, read from the renderer settings file; the render system, the
// device and the rendering environment; the batcher registry; the first
// display mode; the video
// texture pool; the layer set-up; then the texture sets and the layers are
// loaded and the letterbox mode chosen. Teardown comes in three steps so
// that the application can interleave them with the others':
// release_script_values (the render information and the display modes,
// which hold script values, before the script runtime goes),
// release_device (the layer set-up, the pool, the batcher registry and the
// device) and release
// (the environment, the render system and the texture database). The
// destructor runs whichever of them has not run.
//
// The render settings block ("RenderSettings") belongs to the stats
// subsystem; the operations that read or write it are given it. A display
// mode change also shows in the application's window (none: null) and its
// platform settings (frame period, screen size), which are given as a
// Display. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "script/libraries/script_vector.h"
#include "script/script_value.h"

class PlatformSettings;
class SystemInfo;
class Win32Window;

namespace kvr {
struct GammaRamp;
class RenderDevice;
class RenderLayerSetup;
class RenderSystem;
class RenderingEnvironment;
class StatsBlock;
class TextureDB;
class VideoTexturePool;
namespace atombatcher {
class BatcherRegistry;
}  // namespace atombatcher
namespace script {
class Library;
}  // namespace script
namespace wd3d {
class D3DRenderDevice;
class D3DRenderDeviceParameters;
}  // namespace wd3d
}  // namespace kvr

class GraphicsSubsystem {
public:
    // Where a display-mode change shows besides the device.
    struct Display {
        // Null without a window.
        Win32Window* window;
        PlatformSettings& platform;
    };

    GraphicsSubsystem();
    ~GraphicsSubsystem();
    GraphicsSubsystem(const GraphicsSubsystem&) = delete;
    GraphicsSubsystem& operator=(const GraphicsSubsystem&) = delete;

    // Start-up steps, in the order the application calls them.
    void make_texture_database();
    // Fresh display parameters read from the renderer settings file, with
    // the block; a file that cannot be read is written anew and read again
    // (settings_dirty() then), and throws kvr::ErrorWithCStack
    // "Failed loading: " + file + "\n" when it still cannot be. With a
    // window, a windowed mode takes the desktop's refresh rate, the window
    // takes the resolution as its client size and is centred, and the
    // parameters draw into it.
    void read_display_settings(const std::string& file, kvr::StatsBlock& render_settings,
                               Win32Window* window);
    // The render system, the Direct3D device it draws with, and the
    // rendering environment, whose render settings are the block (null:
    // none).
    void make_device(kvr::StatsBlock* render_settings);
    // The batcher registry with the instance structs of the file; throws
    // what the XML loader throws for a file that does not parse.
    void make_batcher_registry(const std::string& file);
    // The first display mode: the device queued, the window focused, the
    // mode set (a mode the device refuses has the settings file written
    // anew and read again, and is tried once more with the Direct3D
    // device; throws kvr::ErrorWithCStack "Failed setting up render
    // device." when that fails too, "Failed loading: ..." as above), the
    // window shown, the render caps published, the platform's frame period
    // and screen size set, textures allowed unless in the editor, and the
    // block's "brightness" applied when it has one.
    void start_display(const std::string& file, kvr::StatsBlock& render_settings, const Display& display,
                       bool editor);
    // Loaded from "data/settings/video_texture_pool.xml".
    void make_video_texture_pool();
    // Threaded video allowed, and the layer set-up of the device.
    void make_layer_setup();
    void load_textures(const std::string& folder);
    void load_layers(const std::string& file);
    // 2 (wide screen) when the platform settings' "video_widescreen" is
    // true, else 1 (letterbox) when "video_letterbox" is.
    void choose_letterbox(const kvr::StatsBlock& platform_settings);

    // The drawing device's last presented frame as an X8R8G8B8 TGA file on
    // the host (a test aid: release_device writes it when the environment
    // names a file in TORVAN_LAST_FRAME); false when the device draws
    // nothing or the file cannot be written.
    bool write_last_frame(const std::string& file);

    // Teardown steps (see above); each may run once or not at all.
    void release_script_values();
    void release_device();
    void release();

    // Null before they are made (or after release).
    kvr::TextureDB* texture_database() const { return texture_database_.get(); }
    kvr::RenderSystem* render_system() const { return render_system_.get(); }
    kvr::RenderDevice* device() const { return device_.get(); }
    kvr::wd3d::D3DRenderDevice* d3d_device() const { return d3d_device_; }
    kvr::RenderingEnvironment* environment() const { return environment_.get(); }
    kvr::VideoTexturePool* video_texture_pool() const { return video_texture_pool_.get(); }
    kvr::atombatcher::BatcherRegistry* batcher_registry() const { return batcher_registry_.get(); }
    // The Direct3D device's render capabilities block ("RenderCaps"); null
    // without that device.
    kvr::script::Library* render_caps() const;

    // Puts another device in the Direct3D device's place (there is no
    // Direct3D view then); the render system draws with it. For tools and
    // tests that record what is drawn.
    void use_device(std::unique_ptr<kvr::RenderDevice> device);

    kvr::wd3d::D3DRenderDeviceParameters& display_parameters() { return *display_parameters_; }
    // The current adapter's modes; "modes" of the render settings refers
    // to it. Not script-owned: level loads leave it alone.
    kvr::script::ScriptVector& display_modes() { return display_modes_; }
    // Set when start-up had to write the renderer settings anew; cleared
    // by apply_render_settings.
    bool settings_dirty() const { return settings_dirty_; }

    // The display mode into the block ("resolution", "fullscreen", and
    // "adapter" and "driver" when the adapter is listed) and its adapter's
    // modes into display_modes, which "modes" refers to.
    void publish_render_caps(kvr::StatsBlock& render_settings);
    // set_mode(width, height [, fullscreen [, refresh rate]]): numbers are
    // truncated; a refresh rate counts only for full screen. Fewer than two
    // arguments raise TSError. A mode the device refuses throws
    // kvr::ErrorWithCStack "Failed settings new video mode." (the parameters
    // keep the refused values, the screen size stays).
    void set_mode(const kvr::script::ArgumentList& list, const Display& display);
    // The block's mode and brightness; clears settings_dirty. Nothing more
    // without "resolution" and "fullscreen"; fails like set_mode.
    void apply_render_settings(kvr::StatsBlock& render_settings, const Display& display);
    // Quality choices from the video memory and the card's power, written
    // into the block where it has the value with the right kind.
    void autodetect_render_settings(kvr::StatsBlock& render_settings, SystemInfo& system_info);
    // A gamma ramp of entries i / 255 * brightness, clamped to 0..1.
    void set_brightness(float brightness, Win32Window* window);
    // Into the device, and the window's display where it has one.
    void apply_gamma_ramp(const kvr::GammaRamp& ramp, Win32Window* window);

    // The render information receiver and its list: the Direct3D device
    // gets a new, empty list to record into (recording on, count 0), the
    // previous receiver and list are dropped. Without the Direct3D device
    // only the receiver and the list are kept.
    void set_render_info(kvr::script::ScriptValue receiver);
    const kvr::script::ScriptValue& render_info() const { return render_info_; }
    kvr::script::ScriptVector* render_info_list() const { return render_info_list_.get(); }

    // 0 none, 1 letterbox, 2 wide screen.
    std::int32_t letterbox_mode() const { return letterbox_mode_; }
    void set_letterbox_mode(std::int32_t mode) { letterbox_mode_ = mode; }
    std::int32_t frame_rate_lock() const { return frame_rate_lock_; }
    // 0..4; other values are ignored.
    void lock_frame_rate(std::int32_t mode);
    bool video_threading_allowed() const { return video_threading_allowed_; }

    // Kept for scripts; nothing measures them.
    std::int32_t fps() const { return fps_; }
    std::int32_t batch_count() const { return batch_count_; }
    std::int32_t triangle_count() const { return triangle_count_; }
    std::int32_t texture_switches() const { return texture_switches_; }

private:
    // The block's "brightness", when it has one.
    void apply_brightness(const kvr::StatsBlock& render_settings, Win32Window* window);

    // Marks the settings dirty, writes them anew and reads them back; throws
    // "Failed loading: " + file + "\n" when they still cannot be read.
    void rewrite_renderer_settings(const std::string& file, kvr::StatsBlock& render_settings);
    // Steps the display through the mode in the parameters: the window
    // focused and shown, the device's mode, the window's full-screen state
    // and the platform's frame period and screen size.
    void change_display_mode(const Display& display);

    std::unique_ptr<kvr::TextureDB> texture_database_;
    // Always there; start-up reads them anew.
    std::unique_ptr<kvr::wd3d::D3DRenderDeviceParameters> display_parameters_;
    kvr::script::ScriptVector display_modes_{false};
    bool settings_dirty_ = false;
    std::unique_ptr<kvr::RenderSystem> render_system_;
    std::unique_ptr<kvr::RenderDevice> device_;
    kvr::wd3d::D3DRenderDevice* d3d_device_ = nullptr;
    std::unique_ptr<kvr::RenderingEnvironment> environment_;
    std::unique_ptr<kvr::atombatcher::BatcherRegistry> batcher_registry_;
    std::unique_ptr<kvr::VideoTexturePool> video_texture_pool_;
    bool video_threading_allowed_ = false;
    std::unique_ptr<kvr::RenderLayerSetup> layer_setup_;
    kvr::script::ScriptValue render_info_;
    std::unique_ptr<kvr::script::ScriptVector> render_info_list_;
    std::int32_t letterbox_mode_ = 0;
    std::int32_t frame_rate_lock_ = 0;
    std::int32_t fps_ = 0;
    std::int32_t batch_count_ = 0;
    std::int32_t triangle_count_ = 0;
    std::int32_t texture_switches_ = 0;
};
