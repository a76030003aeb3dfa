// The application's script members for the display mode, the render
// settings block and the gamma ramp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "application/application.h"
#include "application/system_info.h"
#include "application/win32_window.h"
#include "online/stats_block.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_device.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/script_error.h"
#include "utility/system/error.h"

using kvr::script::interned;
using kvr::script::ScriptValue;
using kvr::script::TSError;

namespace {

constexpr std::int32_t gamma_entries = 256;

std::int32_t truncated(float x) { return static_cast<std::int32_t>(x); }

// The three channel vectors of a gamma call; a missing, void or foreign
// argument is an error rather than a read of nothing.
std::array<kvr::script::ScriptVector*, 3> gamma_vectors(const kvr::script::ArgumentList& list, const char* member) {
    if (list.size() < 3)
        throw TSError(std::string("[Application] ") + member + " needs three vectors (red, green, blue)");
    std::array<kvr::script::ScriptVector*, 3> vectors{};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        vectors[channel] = list[channel].to_script_vector();
        if (vectors[channel] == nullptr)
            throw TSError(std::string("[Application] ") + member + " needs three vectors, not void");
    }
    return vectors;
}

}  // namespace

void Application::change_display_mode() {
    if (window != nullptr) {
        window->focus();
        window->show(true);
    }
    if (!render_device->set_mode(*display_parameters)) throw kvr::ErrorWithCStack("Failed settings new video mode.");
    const float* size = display_parameters->resolution();
    const std::int32_t refresh = display_parameters->refresh_rate();
    if (window != nullptr)
        window->apply_display_mode(!display_parameters->windowed(), truncated(size[0]), truncated(size[1]), refresh);
    platform.apply_display_mode(size[0], size[1], refresh, window != nullptr ? window->refresh_rate() : 0);
}

void Application::set_mode(const kvr::script::ArgumentList& list) {
    if (list.size() < 2) throw TSError("[Application] set_mode needs a width and a height");
    display_parameters->set_resolution(static_cast<float>(truncated(list[0].to_number())),
                                       static_cast<float>(truncated(list[1].to_number())));
    if (list.size() >= 3) display_parameters->set_windowed(!list[2].to_bool());
    if (list.size() >= 4 && !display_parameters->windowed())
        display_parameters->set_refresh_rate(truncated(list[3].to_number()));
    change_display_mode();
}

void Application::apply_render_settings() {
    render_settings_dirty = false;
    const std::int32_t resolution_index = render_settings->find_value(interned<"resolution">());
    const std::int32_t fullscreen_index = render_settings->find_value(interned<"fullscreen">());
    if (resolution_index < 0 || fullscreen_index < 0) return;
    const kvr::Vector3 resolution = render_settings->get_value(resolution_index).to_vector3();
    display_parameters->set_resolution(resolution.x, resolution.y);
    display_parameters->set_windowed(!render_settings->get_value(fullscreen_index).to_bool());
    display_parameters->set_refresh_rate(truncated(resolution.z));
    change_display_mode();
    if (render_settings->find_value(interned<"brightness">()) >= 0)
        set_brightness(render_settings->get_number(interned<"brightness">()));
}

void Application::autodetect_render_settings() {
    kvr::StatsBlock& block = *render_settings;
    auto set_text = [&block](kvr::script::idstring name, const char* text) {
        const std::int32_t index = block.find_value_of_kind(name, kvr::StatsBlock::kind_string);
        if (index >= 0) block.set_string_at(index, text);
    };
    const std::int32_t memory = system_info->video_memory();
    set_text(interned<"texture_quality">(), memory >= 512 ? "high" : memory >= 256 ? "medium" : "low");

    const std::int32_t power = system_info->gpu_power();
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
    if (anisotropy_index >= 0 && (power == 2 || d3d_device != nullptr)) {
        const std::int32_t cap = anisotropy_cap[power];
        block.set_int_at(anisotropy_index, power == 2 ? 1 : std::min(d3d_device->caps.max_anisotropy, cap));
    }
    set_text(interned<"post_effect_quality">(), post_effect[power]);
    set_text(interned<"shadow_quality">(), shadow[power]);
}

void Application::apply_gamma_ramp(const kvr::GammaRamp& ramp) {
    render_device->set_gamma_ramp(&ramp);
    if (window != nullptr) window->set_gamma_ramp(ramp.red, ramp.green, ramp.blue);
}

void Application::set_gamma_ramp(const kvr::script::ArgumentList& list) {
    const auto vectors = gamma_vectors(list, "set_gamma_ramp");
    for (kvr::script::ScriptVector* vector : vectors) {
        if (vector->size() < gamma_entries)
            throw TSError("[Application] set_gamma_ramp needs 256 values a channel, not " +
                          std::to_string(vector->size()));
    }
    kvr::GammaRamp ramp;
    std::uint16_t* channels[3] = {ramp.red, ramp.green, ramp.blue};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const std::vector<ScriptValue>& values = vectors[channel]->elements();
        for (std::int32_t i = 0; i < gamma_entries; ++i) {
            const double scaled = static_cast<double>(values[static_cast<std::size_t>(i)].to_number()) * 65535.0;
            // Low 16 bits of the truncated value; out-of-range numbers wrap
            // as they always have, NaN reads as 0.
            const double whole = std::isfinite(scaled) ? std::trunc(scaled) : 0.0;
            const auto bits = static_cast<std::int64_t>(std::fmod(whole, 4294967296.0));
            channels[channel][i] = static_cast<std::uint16_t>(static_cast<std::uint64_t>(bits) & 0xffffu);
        }
    }
    apply_gamma_ramp(ramp);
}

void Application::get_gamma_ramp(const kvr::script::ArgumentList& list) {
    const auto vectors = gamma_vectors(list, "get_gamma_ramp");
    kvr::GammaRamp ramp;
    render_device->gamma_ramp(&ramp);
    const std::uint16_t* channels[3] = {ramp.red, ramp.green, ramp.blue};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        vectors[channel]->resize(gamma_entries);
        for (std::int32_t i = 0; i < gamma_entries; ++i)
            vectors[channel]->set(i, ScriptValue::from_number(static_cast<float>(channels[channel][i]) / 65535.0f));
    }
}

void Application::lock_framerate(std::int32_t mode) {
    if (mode >= 0 && mode <= 4) frame_rate_lock = mode;
}

void Application::load_shader_config(const std::string& name) const {
    if (d3d_device == nullptr) return;
    const std::size_t dot = name.rfind('.');
    try {
        d3d_device->load_shader_library(dot == std::string::npos ? name : name.substr(0, dot));
    } catch (const std::runtime_error&) {
        // A missing or broken library leaves the shaders as they were.
    }
}

void Application::set_render_info(ScriptValue receiver) {
    render_info = std::move(receiver);
    auto list = std::make_unique<kvr::script::ScriptVector>(false);
    if (d3d_device != nullptr) {
        d3d_device->render_info_list = list.get();
        d3d_device->render_info_recording = true;
        d3d_device->render_info_count = 0;
    }
    render_info_vector = std::move(list);
}
