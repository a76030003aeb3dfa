#include "render/d3d9/graphics_subsystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "application/context/context_settings.h"
#include "application/context/system_info.h"
#include "application/context/win32_window.h"
#include "online/stats_block.h"
#include "online/stats_subsystem.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/graphics_layer.h"
#include "render/d3d9/renderer_settings.h"
#include "render/image.h"
#include "render/image_files.h"
#include "render/line_object_3d.h"
#include "render/material_manager.h"
#include "render/render_device.h"
#include "render/render_layer_setup.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture_db.h"
#include "render/video_texture_pool.h"
#include "script/global_libraries.h"
#include "script/interned_name.h"
#include "script/number_classes.h"
#include "script/script_error.h"
#include "script/subsystems.h"
#include "utility/files/Archive.h"
#include "utility/files/file_writer.h"
#include "utility/files/virtual_file_system.h"
#include "utility/math/math_types.h"
#include "utility/system/error.h"

namespace kvr {

using script::interned;
using script::ScriptValue;
using script::TSError;

namespace {

constexpr const char* video_texture_pool_file = "data/settings/video_texture_pool.xml";

// Pixels and hertz from scripts and settings: truncated toward zero, past
// the 32-bit range saturated (a mode no screen has), NaN a script error.
std::int32_t truncated(float x) { return script::number_to_int32(x); }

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

void restart_lines(LineObject3D& lines) {
    lines.clear();
    lines.accepts_lines = true;
}

// The renderer settings file into the parameters and the block; false when
// it cannot be read or does not parse.
bool read_settings(wd3d::D3DRenderDeviceParameters& parameters, StatsBlock& block,
                   const std::string& file) {
    try {
        return read_renderer_settings(parameters, block, file);
    } catch (const ErrorWithCStack& error) {
        // The file is written anew: the user learns why.
        std::fprintf(stderr, "%s\n", error.what());
        return false;
    }
}

}  // namespace

GraphicsSubsystem::GraphicsSubsystem(Subsystems& subsystems)
    : subsystems_(subsystems), display_parameters_(std::make_unique<wd3d::D3DRenderDeviceParameters>()) {}

GraphicsSubsystem::~GraphicsSubsystem() {
    release_script_values();
    release_device();
    release();
}

void GraphicsSubsystem::start(Stage stage) {
    const ContextSettings& context = ContextSettings::instance();
    switch (stage) {
        case Stage::texture_database: make_texture_database(); break;
        case Stage::display:
            context.names_nothing(
                context.renderer_config(), "Application",
                "names no renderer settings file; one is written there with the default settings");
            read_display_settings(context.renderer_config(), *subsystems_.get<StatsSubsystem>().render_settings());
            break;
        case Stage::device:
            make_device(subsystems_.get<StatsSubsystem>().render_settings());
            if (script::Library* const caps = render_caps()) subsystems_.libraries().offer("RenderCaps", *caps);
            break;
        case Stage::display_mode:
            start_display(context.renderer_config(), *subsystems_.get<StatsSubsystem>().render_settings(),
                          context.editor());
            break;
        case Stage::video_textures: make_video_texture_pool(); break;
        case Stage::layer_setup: make_layer_setup(); break;
        case Stage::texture_sets: load_textures(context.texture_folder()); break;
        case Stage::layers: load_layers(context.layer_config()); break;
        case Stage::clear_colour: device_->set_clear_color(0); break;
        default: break;
    }
}

void GraphicsSubsystem::stop(Stage stage) {
    switch (stage) {
        case Stage::layer_setup: layer_setup_.reset(); break;
        case Stage::video_textures: video_texture_pool_.reset(); break;
        case Stage::display_mode:
            if (const char* file = std::getenv("TORVAN_LAST_FRAME"); file != nullptr && file[0] != '\0')
                write_last_frame(file);
            break;
        case Stage::device:
            release_script_values();
            release_device();
            environment_.reset();
            render_system_.reset();
            break;
        case Stage::texture_database: texture_database_.reset(); break;
        default: break;
    }
}

void GraphicsSubsystem::step(Phase phase, Frame& frame) {
    switch (phase) {
        case Phase::device:
            if (device_) prepare_device();
            break;
        case Phase::debug_drawing: {
            if (!render_system_) break;
            RenderSystem& render_system = *render_system_;
            render_system.debug_lines(unpaused_lines).clear();
            if (!frame.paused) {
                for (const int lines : {frame_lines, second_lines, fourth_lines})
                    restart_lines(render_system.debug_lines(lines));
            } else {
                render_system.debug_lines(frame_lines).accepts_lines = false;
                render_system.debug_lines(second_lines).accepts_lines = false;
                restart_lines(render_system.debug_lines(fourth_lines));
            }
            break;
        }
        case Phase::video_pause:
            if (frame.paused && video_texture_pool_) video_texture_pool_->pause();
            break;
        case Phase::video_textures:
            if (!frame.paused && video_texture_pool_) video_texture_pool_->update();
            break;
        case Phase::present:
            if (device_) device_->present_frame();
            break;
        case Phase::unload_materials: MaterialManager::instance().clear(); break;
        case Phase::unload_textures:
            if (texture_database_) texture_database_->unload_dynamic_scope();
            lock_frame_rate(1);
            break;
        case Phase::loaded_device: rebuild_resources(); break;
        default: break;
    }
}

void GraphicsSubsystem::prepare_device() {
    RenderDevice& device = *device_;
    device.set_viewport(0.0f, 0.0f, 1.0f, 1.0f);
    device.set_render_target(0, nullptr);
    device.set_depth_stencil_target(nullptr);
    device.clear(clear_everything);
    if (letterbox_mode_ == 1) device.set_viewport(0.0f, letterbox_top, 1.0f, letterbox_height);
    if (environment_ == nullptr) return;
    if (letterbox_mode_ != 0) {
        float zoom = default_widescreen_zoom;
        const StatsSubsystem* const stats = subsystems_.find<StatsSubsystem>();
        if (const StatsBlock* const global_settings = stats != nullptr ? stats->global_settings() : nullptr) {
            const std::int32_t index = global_settings->find_value(interned<"widescreen_zoom">());
            if (index >= 0) zoom = global_settings->get_number_at(index);
        }
        float k = 1.0f + zoom * widescreen_zoom_scale;
        // Scripts and settings files write the zoom: one that leaves no
        // view (not a number, or a scale of zero or less) zooms as the
        // default does.
        if (!(k > 0.0f) || !std::isfinite(k)) k = 1.0f + default_widescreen_zoom * widescreen_zoom_scale;
        environment_->view_scale_x = k;
        environment_->view_scale_y = 4.0f / (k * 3.0f);
    } else {
        // Cameras are made for a 4:3 view: the vertical scale keeps their
        // horizontal field and fits the screen's shape, so that round stays
        // round on any screen.
        const float* const size =
            display_parameters_ != nullptr ? display_parameters_->resolution() : nullptr;
        const bool sized = size != nullptr && size[0] > 0.0f && size[1] > 0.0f;
        environment_->view_scale_x = 1.0f;
        environment_->view_scale_y = sized ? size[0] / size[1] * 0.75f : 1.0f;
    }
}

Win32Window* GraphicsSubsystem::window() const { return subsystems_.find<Win32Window>(); }

void GraphicsSubsystem::mode_applied() {
    if (!display_mode_applied) return;
    Win32Window* const main_window = window();
    const float* size = display_parameters_->resolution();
    display_mode_applied(size[0], size[1], display_parameters_->refresh_rate(),
                         main_window != nullptr ? main_window->refresh_rate() : 0);
}

void GraphicsSubsystem::count_world_view() {
    if (d3d_device_ != nullptr) ++d3d_device_->world_viewports;
}

void GraphicsSubsystem::rebuild_resources() {
    if (d3d_device_ != nullptr) d3d_device_->rebuild_resources();
}

void GraphicsSubsystem::load_shader_library(const std::string& name) {
    if (d3d_device_ != nullptr) d3d_device_->load_shader_library(name);
}

void GraphicsSubsystem::unload_shader_library(const std::string& name) {
    if (d3d_device_ != nullptr) d3d_device_->shader_libraries.unload_library(name);
}

void GraphicsSubsystem::make_texture_database() { texture_database_ = std::make_unique<TextureDB>(); }

void GraphicsSubsystem::rewrite_renderer_settings(const std::string& file, StatsBlock& render_settings) {
    settings_dirty_ = true;
    // The user's values and comments would be lost with no trace otherwise.
    const std::string kept = keep_damaged_renderer_settings(file);
    // Said once written: where it cannot be, only that failure is said.
    write_renderer_settings(file);
    if (!kept.empty()) std::fprintf(stderr, "%s\n", kept.c_str());
    if (!read_settings(*display_parameters_, render_settings, file))
        throw ErrorWithCStack("Failed loading: " + file + "\n");
}

void GraphicsSubsystem::read_display_settings(const std::string& file, StatsBlock& render_settings) {
    Win32Window* const window = this->window();
    display_parameters_ = std::make_unique<wd3d::D3DRenderDeviceParameters>();
    settings_dirty_ = false;
    if (!read_settings(*display_parameters_, render_settings, file))
        rewrite_renderer_settings(file, render_settings);
    if (window != nullptr) {
        if (display_parameters_->windowed()) display_parameters_->set_refresh_rate(window->refresh_rate());
        const float* size = display_parameters_->resolution();
        window->set_client_size(truncated(size[0]), truncated(size[1]));
        window->center_on_screen();
        display_parameters_->window = window;
        display_parameters_->window_id = window->native_window().id();
    }
}

void GraphicsSubsystem::make_device(StatsBlock* render_settings) {
    render_system_ = std::make_unique<RenderSystem>("");
    auto device = std::make_unique<wd3d::D3DRenderDevice>();
    d3d_device_ = device.get();
    device_ = std::move(device);
    render_system_->set_device(device_.get());
    environment_ = std::make_unique<RenderingEnvironment>();
    environment_->render_settings = render_settings;
    environment_->render_caps = d3d_device_->render_caps;
}

void GraphicsSubsystem::use_device(std::unique_ptr<RenderDevice> device) {
    if (render_system_) render_system_->set_device(device.get());
    if (environment_) environment_->render_caps = nullptr;
    d3d_device_ = nullptr;
    device_ = std::move(device);
}

void GraphicsSubsystem::start_display(const std::string& file, StatsBlock& render_settings, bool editor) {
    Win32Window* const window = this->window();
    device_->set_immediate_mode(false);
    if (window != nullptr) window->focus();
    const std::string& kind = display_parameters_->device;
    if (d3d_device_ != nullptr)
        d3d_device_->set_drawing(kind == "drawing" || (kind.empty() && platform::graphics_available()));
    bool set = device_->set_mode(*display_parameters_);
    if (!set && d3d_device_ != nullptr && kind.empty() && !d3d_device_->drawing_error().empty()) {
        // Drawing was only the default: the run goes on without a picture.
        std::fprintf(stderr, "[Application] Drawing nothing: %s\n", d3d_device_->drawing_error().c_str());
        d3d_device_->set_drawing(false);
        set = device_->set_mode(*display_parameters_);
    }
    if (!set) {
        rewrite_renderer_settings(file, render_settings);
        if (d3d_device_ == nullptr || !device_->set_mode(*display_parameters_))
            throw ErrorWithCStack("Failed setting up render device.");
    }
    if (window != nullptr) window->show(true);
    publish_render_caps(render_settings);
    mode_applied();
    if (!editor) wd3d::D3DRenderDevice::texture_creation_enabled = true;
    apply_brightness(render_settings);
}

void GraphicsSubsystem::make_video_texture_pool() {
    video_texture_pool_ = std::make_unique<VideoTexturePool>();
    video_texture_pool_->load(video_texture_pool_file);
}

void GraphicsSubsystem::make_layer_setup() {
    video_threading_allowed_ = true;
    layer_setup_ = std::make_unique<RenderLayerSetup>(device_.get());
}

void GraphicsSubsystem::load_textures(const std::string& folder) { texture_database_->load(folder); }

void GraphicsSubsystem::load_layers(const std::string& file) {
    if (VirtualFileSystem::exists() && VirtualFileSystem::open_file(file, "r").store() == nullptr) {
        // Every data folder needs one; say what to add rather than only what failed.
        const ContextSettings& context = ContextSettings::instance();
        const std::string origin = file == context.layer_config() ? context.named_at(context.layer_config()) : "";
        throw ErrorWithCStack("[Application] The render layers file " + file +
                              " is missing: every data folder needs one (see docs/render_layers.md and "
                              "docs/data_folder.md)" +
                              origin);
    }
    layer_setup_->load(file);
}

void GraphicsSubsystem::choose_letterbox(const StatsBlock& platform_settings) {
    if (platform_settings.get_bool(interned<"video_widescreen">())) {
        letterbox_mode_ = 2;
    } else if (platform_settings.get_bool(interned<"video_letterbox">())) {
        letterbox_mode_ = 1;
    }
}

void GraphicsSubsystem::release_script_values() {
    render_info_ = ScriptValue();
    if (d3d_device_ != nullptr) d3d_device_->render_info_list = nullptr;
    render_info_list_.reset();
    display_modes_.clear();
    // The block goes with the stats, before the environment.
    if (environment_) environment_->render_settings = nullptr;
}

bool GraphicsSubsystem::write_last_frame(const std::string& file) {
    if (d3d_device_ == nullptr || !d3d_device_->drawing()) return false;
    const TextureFormat& size = d3d_device_->back_buffer_texture()->format();
    Image image;
    image.format = {format_x8r8g8b8, size.width, size.height};
    image.bytes.resize(static_cast<std::size_t>(image.format.byte_size()));
    if (!d3d_device_->read_render_target(nullptr, image.bytes.data())) return false;
    Archive picture("last frame", new MemoryDataStore, 0, 0, true);
    if (!write_tga_image(picture, image)) return false;
    const auto* store = static_cast<const MemoryDataStore*>(picture.store());
    const auto write = [store](Archive& out) {
        out.checked_write(store->data(), static_cast<std::uint32_t>(store->size()));
    };
    std::string failure;
    if (write_host_file_whole(file, write, failure)) return true;
    std::fprintf(stderr, "[Application] The last frame is not saved: %s\n", failure.c_str());
    return false;
}

void GraphicsSubsystem::release_device() {
    layer_setup_.reset();
    video_texture_pool_.reset();
    if (render_system_) render_system_->set_device(nullptr);
    if (environment_) environment_->render_caps = nullptr;
    d3d_device_ = nullptr;
    device_.reset();
}

void GraphicsSubsystem::release() {
    environment_.reset();
    render_system_.reset();
    texture_database_.reset();
}

script::Library* GraphicsSubsystem::render_caps() const {
    return d3d_device_ != nullptr ? d3d_device_->render_caps : nullptr;
}

void GraphicsSubsystem::publish_render_caps(StatsBlock& block) {
    auto set = [&block](script::idstring name, const ScriptValue& value) {
        block.set_value(block.find_value(name), value);
    };
    const wd3d::D3DRenderDeviceParameters& parameters = *display_parameters_;
    const float* resolution = parameters.resolution();
    set(interned<"resolution">(), ScriptValue::from_vector3({resolution[0], resolution[1],
                                                             static_cast<float>(parameters.refresh_rate())}));
    set(interned<"fullscreen">(), ScriptValue::from_bool(!parameters.windowed()));
    display_modes_.clear();
    for (const wd3d::AdapterInfo& adapter : list_adapters()) {
        if (adapter.description != parameters.adapter) continue;
        set(interned<"adapter">(), ScriptValue::from_string(adapter.description));
        set(interned<"driver">(), ScriptValue::from_string(adapter.driver));
        for (const wd3d::DisplayMode& mode : adapter.modes) {
            display_modes_.push_back(
                ScriptValue::from_vector3({mode.width, mode.height, static_cast<float>(mode.refresh_rate)}));
        }
    }
    // Set once the list is complete: a block whose "modes" keeps a copy
    // rather than a reference still gets the current modes.
    set(interned<"modes">(), display_modes_.make_value());
}

void GraphicsSubsystem::change_display_mode() {
    Win32Window* const window = this->window();
    if (window != nullptr) {
        window->focus();
        window->show(true);
    }
    if (!device_->set_mode(*display_parameters_))
        throw ErrorWithCStack("Failed settings new video mode.");
    const float* size = display_parameters_->resolution();
    const std::int32_t refresh = display_parameters_->refresh_rate();
    if (window != nullptr)
        window->apply_display_mode(!display_parameters_->windowed(), truncated(size[0]), truncated(size[1]),
                                   refresh);
    mode_applied();
}

void GraphicsSubsystem::set_mode(const script::ArgumentList& list) {
    if (list.size() < 2) throw TSError("[Application] set_mode needs a width and a height");
    display_parameters_->set_resolution(static_cast<float>(truncated(list[0].to_number())),
                                        static_cast<float>(truncated(list[1].to_number())));
    if (list.size() >= 3) display_parameters_->set_windowed(!list[2].to_bool());
    if (list.size() >= 4 && !display_parameters_->windowed())
        display_parameters_->set_refresh_rate(truncated(list[3].to_number()));
    change_display_mode();
}

void GraphicsSubsystem::apply_render_settings(StatsBlock& render_settings) {
    settings_dirty_ = false;
    const std::int32_t resolution_index = render_settings.find_value(interned<"resolution">());
    const std::int32_t fullscreen_index = render_settings.find_value(interned<"fullscreen">());
    if (resolution_index < 0 || fullscreen_index < 0) return;
    const Vector3 resolution = render_settings.get_value(resolution_index).to_vector3();
    display_parameters_->set_resolution(resolution.x, resolution.y);
    display_parameters_->set_windowed(!render_settings.get_value(fullscreen_index).to_bool());
    display_parameters_->set_refresh_rate(truncated(resolution.z));
    change_display_mode();
    apply_brightness(render_settings);
}

void GraphicsSubsystem::autodetect_render_settings(StatsBlock& block, SystemInfo& system_info) {
    auto set_text = [&block](script::idstring name, const char* text) {
        const std::int32_t index = block.find_value_of_kind(name, StatsBlock::kind_string);
        if (index >= 0) block.set_string_at(index, text);
    };
    const std::int32_t memory = system_info.video_memory();
    set_text(interned<"texture_quality">(), memory >= 512 ? "high" : memory >= 256 ? "medium" : "low");

    const std::int32_t power = system_info.gpu_power();
    if (power < 0 || power > 2) return;
    static constexpr const char* effect[] = {"high", "medium", "low"};
    static constexpr const char* post_effect[] = {"high", "high", "low"};
    static constexpr const char* shadow[] = {"high", "high", "disabled"};
    static constexpr std::int32_t anisotropy_cap[] = {8, 4, 1};
    set_text(interned<"effect_quality">(), effect[power]);
    // Without the Direct3D device there is no capability to read: the
    // block keeps its anisotropy unless the answer is fixed.
    const std::int32_t anisotropy_index =
        block.find_value_of_kind(interned<"max_anisotropy">(), StatsBlock::kind_number);
    if (anisotropy_index >= 0 && (power == 2 || d3d_device_ != nullptr)) {
        const std::int32_t cap = anisotropy_cap[power];
        block.set_int_at(anisotropy_index, power == 2 ? 1 : std::min(d3d_device_->caps.max_anisotropy, cap));
    }
    set_text(interned<"post_effect_quality">(), post_effect[power]);
    set_text(interned<"shadow_quality">(), shadow[power]);
}

void GraphicsSubsystem::apply_brightness(const StatsBlock& render_settings) {
    if (render_settings.find_value(interned<"brightness">()) >= 0)
        set_brightness(render_settings.get_number(interned<"brightness">()));
}

void GraphicsSubsystem::set_brightness(float brightness) {
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        float v = static_cast<float>(i) * (1.0f / 255.0f) * brightness;
        v = v >= 0.0f ? std::fmin(v, 1.0f) : 0.0f;
        const auto entry = static_cast<std::uint16_t>(v * 65535.0f);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
    }
    apply_gamma_ramp(ramp);
}

void GraphicsSubsystem::apply_gamma_ramp(const GammaRamp& ramp) {
    Win32Window* const window = this->window();
    device_->set_gamma_ramp(&ramp);
    if (window != nullptr) window->set_gamma_ramp(ramp.red, ramp.green, ramp.blue);
}

void GraphicsSubsystem::set_render_info(ScriptValue receiver) {
    render_info_ = std::move(receiver);
    auto list = std::make_unique<script::ScriptVector>(false);
    if (d3d_device_ != nullptr) {
        d3d_device_->render_info_list = list.get();
        d3d_device_->render_info_recording = true;
        d3d_device_->render_info_count = 0;
    }
    render_info_list_ = std::move(list);
}

double GraphicsSubsystem::idle_frame_rate() const {
    if (d3d_device_ == nullptr || device_.get() != d3d_device_ || d3d_device_->drawing()) return 0.0;
    const std::int32_t rate = display_parameters_ ? display_parameters_->refresh_rate() : 0;
    return rate > 0 ? rate : default_idle_frame_rate;
}

void GraphicsSubsystem::lock_frame_rate(std::int32_t mode) {
    if (mode >= 0 && mode <= 4) frame_rate_lock_ = mode;
}

}  // namespace kvr
