#include "application/graphics_subsystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "application/platform_settings.h"
#include "application/renderer_settings.h"
#include "application/system_info.h"
#include "application/win32_window.h"
#include "online/stats_block.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/graphics_layer.h"
#include "render/image.h"
#include "render/image_files.h"
#include "render/model/batcher_registry.h"
#include "render/render_device.h"
#include "render/render_layer_setup.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture_db.h"
#include "render/video_texture_pool.h"
#include "script/interned_name.h"
#include "script/script_error.h"
#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"
#include "utility/math/math_types.h"
#include "utility/system/error.h"

using kvr::script::interned;
using kvr::script::ScriptValue;
using kvr::script::TSError;

namespace {

constexpr const char* video_texture_pool_file = "data/settings/video_texture_pool.xml";

std::int32_t truncated(float x) { return static_cast<std::int32_t>(x); }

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

GraphicsSubsystem::GraphicsSubsystem()
    : display_parameters_(std::make_unique<kvr::wd3d::D3DRenderDeviceParameters>()) {}

GraphicsSubsystem::~GraphicsSubsystem() {
    release_script_values();
    release_device();
    release();
}

void GraphicsSubsystem::make_texture_database() { texture_database_ = std::make_unique<kvr::TextureDB>(); }

void GraphicsSubsystem::rewrite_renderer_settings(const std::string& file, kvr::StatsBlock& render_settings) {
    settings_dirty_ = true;
    // The user's values and comments would be lost with no trace otherwise.
    keep_damaged_renderer_settings(file);
    write_renderer_settings(file);
    if (!read_settings(*display_parameters_, render_settings, file))
        throw kvr::ErrorWithCStack("Failed loading: " + file + "\n");
}

void GraphicsSubsystem::read_display_settings(const std::string& file, kvr::StatsBlock& render_settings,
                                              Win32Window* window) {
    display_parameters_ = std::make_unique<kvr::wd3d::D3DRenderDeviceParameters>();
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

void GraphicsSubsystem::make_device(kvr::StatsBlock* render_settings) {
    render_system_ = std::make_unique<kvr::RenderSystem>("");
    auto device = std::make_unique<kvr::wd3d::D3DRenderDevice>();
    d3d_device_ = device.get();
    device_ = std::move(device);
    render_system_->set_device(device_.get());
    environment_ = std::make_unique<kvr::RenderingEnvironment>();
    environment_->render_settings = render_settings;
}

void GraphicsSubsystem::make_batcher_registry(const std::string& file) {
    batcher_registry_ = std::make_unique<kvr::atombatcher::BatcherRegistry>(file);
}

void GraphicsSubsystem::use_device(std::unique_ptr<kvr::RenderDevice> device) {
    if (render_system_) render_system_->set_device(device.get());
    d3d_device_ = nullptr;
    device_ = std::move(device);
}

void GraphicsSubsystem::start_display(const std::string& file, kvr::StatsBlock& render_settings,
                                      const Display& display, bool editor) {
    Win32Window* const window = display.window;
    device_->set_immediate_mode(false);
    if (window != nullptr) window->focus();
    const std::string& kind = display_parameters_->device;
    if (d3d_device_ != nullptr)
        d3d_device_->set_drawing(kind == "drawing" || (kind.empty() && kvr::platform::graphics_available()));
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
            throw kvr::ErrorWithCStack("Failed setting up render device.");
    }
    if (window != nullptr) window->show(true);
    publish_render_caps(render_settings);
    const float* size = display_parameters_->resolution();
    display.platform.apply_display_mode(size[0], size[1], display_parameters_->refresh_rate(),
                                        window != nullptr ? window->refresh_rate() : 0);
    if (!editor) kvr::wd3d::D3DRenderDevice::texture_creation_enabled = true;
    apply_brightness(render_settings, window);
}

void GraphicsSubsystem::make_video_texture_pool() {
    video_texture_pool_ = std::make_unique<kvr::VideoTexturePool>();
    video_texture_pool_->load(video_texture_pool_file);
}

void GraphicsSubsystem::make_layer_setup() {
    video_threading_allowed_ = true;
    layer_setup_ = std::make_unique<kvr::RenderLayerSetup>(device_.get());
}

void GraphicsSubsystem::load_textures(const std::string& folder) { texture_database_->load(folder); }

void GraphicsSubsystem::load_layers(const std::string& file) {
    if (kvr::VirtualFileSystem::exists() && kvr::VirtualFileSystem::open_file(file, "r").store() == nullptr) {
        // Every data folder needs one; say what to add rather than only what failed.
        throw kvr::ErrorWithCStack("[Application] The render layers file " + file +
                                   " is missing: every data folder needs one (see docs/render_layers.md and "
                                   "docs/data_folder.md)");
    }
    layer_setup_->load(file);
}

void GraphicsSubsystem::choose_letterbox(const kvr::StatsBlock& platform_settings) {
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
    const kvr::TextureFormat& size = d3d_device_->back_buffer_texture()->format();
    kvr::Image image;
    image.format = {kvr::format_x8r8g8b8, size.width, size.height};
    image.bytes.resize(static_cast<std::size_t>(image.format.byte_size()));
    if (!d3d_device_->read_render_target(nullptr, image.bytes.data())) return false;
    Archive out("last frame", new kvr::MemoryDataStore, 0, 0, true);
    if (!kvr::write_tga_image(out, image)) return false;
    const auto* store = static_cast<const kvr::MemoryDataStore*>(out.store());
    std::ofstream stream(file, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(store->data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(stream);
}

void GraphicsSubsystem::release_device() {
    if (const char* file = std::getenv("TORVAN_LAST_FRAME"); file != nullptr && file[0] != '\0')
        write_last_frame(file);
    layer_setup_.reset();
    video_texture_pool_.reset();
    // Its producers give their buffers back to the device they were drawn on.
    batcher_registry_.reset();
    if (render_system_) render_system_->set_device(nullptr);
    d3d_device_ = nullptr;
    device_.reset();
}

void GraphicsSubsystem::release() {
    environment_.reset();
    render_system_.reset();
    texture_database_.reset();
}

kvr::script::Library* GraphicsSubsystem::render_caps() const {
    return d3d_device_ != nullptr ? d3d_device_->render_caps : nullptr;
}

void GraphicsSubsystem::publish_render_caps(kvr::StatsBlock& block) {
    auto set = [&block](kvr::script::idstring name, const ScriptValue& value) {
        block.set_value(block.find_value(name), value);
    };
    const kvr::wd3d::D3DRenderDeviceParameters& parameters = *display_parameters_;
    const float* resolution = parameters.resolution();
    set(interned<"resolution">(), ScriptValue::from_vector3({resolution[0], resolution[1],
                                                             static_cast<float>(parameters.refresh_rate())}));
    set(interned<"fullscreen">(), ScriptValue::from_bool(!parameters.windowed()));
    display_modes_.clear();
    for (const kvr::wd3d::AdapterInfo& adapter : list_adapters()) {
        if (adapter.description != parameters.adapter) continue;
        set(interned<"adapter">(), ScriptValue::from_string(adapter.description));
        set(interned<"driver">(), ScriptValue::from_string(adapter.driver));
        for (const kvr::wd3d::DisplayMode& mode : adapter.modes) {
            display_modes_.push_back(
                ScriptValue::from_vector3({mode.width, mode.height, static_cast<float>(mode.refresh_rate)}));
        }
    }
    // Set once the list is complete: a block whose "modes" keeps a copy
    // rather than a reference still gets the current modes.
    set(interned<"modes">(), display_modes_.make_value());
}

void GraphicsSubsystem::change_display_mode(const Display& display) {
    Win32Window* const window = display.window;
    if (window != nullptr) {
        window->focus();
        window->show(true);
    }
    if (!device_->set_mode(*display_parameters_))
        throw kvr::ErrorWithCStack("Failed settings new video mode.");
    const float* size = display_parameters_->resolution();
    const std::int32_t refresh = display_parameters_->refresh_rate();
    if (window != nullptr)
        window->apply_display_mode(!display_parameters_->windowed(), truncated(size[0]), truncated(size[1]),
                                   refresh);
    display.platform.apply_display_mode(size[0], size[1], refresh,
                                        window != nullptr ? window->refresh_rate() : 0);
}

void GraphicsSubsystem::set_mode(const kvr::script::ArgumentList& list, const Display& display) {
    if (list.size() < 2) throw TSError("[Application] set_mode needs a width and a height");
    display_parameters_->set_resolution(static_cast<float>(truncated(list[0].to_number())),
                                        static_cast<float>(truncated(list[1].to_number())));
    if (list.size() >= 3) display_parameters_->set_windowed(!list[2].to_bool());
    if (list.size() >= 4 && !display_parameters_->windowed())
        display_parameters_->set_refresh_rate(truncated(list[3].to_number()));
    change_display_mode(display);
}

void GraphicsSubsystem::apply_render_settings(kvr::StatsBlock& render_settings, const Display& display) {
    settings_dirty_ = false;
    const std::int32_t resolution_index = render_settings.find_value(interned<"resolution">());
    const std::int32_t fullscreen_index = render_settings.find_value(interned<"fullscreen">());
    if (resolution_index < 0 || fullscreen_index < 0) return;
    const kvr::Vector3 resolution = render_settings.get_value(resolution_index).to_vector3();
    display_parameters_->set_resolution(resolution.x, resolution.y);
    display_parameters_->set_windowed(!render_settings.get_value(fullscreen_index).to_bool());
    display_parameters_->set_refresh_rate(truncated(resolution.z));
    change_display_mode(display);
    apply_brightness(render_settings, display.window);
}

void GraphicsSubsystem::autodetect_render_settings(kvr::StatsBlock& block, SystemInfo& system_info) {
    auto set_text = [&block](kvr::script::idstring name, const char* text) {
        const std::int32_t index = block.find_value_of_kind(name, kvr::StatsBlock::kind_string);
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
        block.find_value_of_kind(interned<"max_anisotropy">(), kvr::StatsBlock::kind_number);
    if (anisotropy_index >= 0 && (power == 2 || d3d_device_ != nullptr)) {
        const std::int32_t cap = anisotropy_cap[power];
        block.set_int_at(anisotropy_index, power == 2 ? 1 : std::min(d3d_device_->caps.max_anisotropy, cap));
    }
    set_text(interned<"post_effect_quality">(), post_effect[power]);
    set_text(interned<"shadow_quality">(), shadow[power]);
}

void GraphicsSubsystem::apply_brightness(const kvr::StatsBlock& render_settings, Win32Window* window) {
    if (render_settings.find_value(interned<"brightness">()) >= 0)
        set_brightness(render_settings.get_number(interned<"brightness">()), window);
}

void GraphicsSubsystem::set_brightness(float brightness, Win32Window* window) {
    kvr::GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        float v = static_cast<float>(i) * (1.0f / 255.0f) * brightness;
        v = v >= 0.0f ? std::fmin(v, 1.0f) : 0.0f;
        const auto entry = static_cast<std::uint16_t>(v * 65535.0f);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
    }
    apply_gamma_ramp(ramp, window);
}

void GraphicsSubsystem::apply_gamma_ramp(const kvr::GammaRamp& ramp, Win32Window* window) {
    device_->set_gamma_ramp(&ramp);
    if (window != nullptr) window->set_gamma_ramp(ramp.red, ramp.green, ramp.blue);
}

void GraphicsSubsystem::set_render_info(ScriptValue receiver) {
    render_info_ = std::move(receiver);
    auto list = std::make_unique<kvr::script::ScriptVector>(false);
    if (d3d_device_ != nullptr) {
        d3d_device_->render_info_list = list.get();
        d3d_device_->render_info_recording = true;
        d3d_device_->render_info_count = 0;
    }
    render_info_list_ = std::move(list);
}

void GraphicsSubsystem::lock_frame_rate(std::int32_t mode) {
    if (mode >= 0 && mode <= 4) frame_rate_lock_ = mode;
}
