// The application's script members for the display mode, the render
// settings block and the gamma ramp.
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "application/application.h"
#include "online/stats_subsystem.h"
#include "render/d3d9/graphics_subsystem.h"
#include "render/render_device.h"
#include "script/libraries/script_vector.h"
#include "script/script_error.h"

using kvr::script::ScriptValue;
using kvr::script::TSError;

namespace {

constexpr std::int32_t gamma_entries = 256;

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

void Application::set_mode(const kvr::script::ArgumentList& list) { graphics().set_mode(list); }

void Application::apply_render_settings() {
    graphics().apply_render_settings(*statsblocks().render_settings());
}

void Application::autodetect_render_settings() {
    graphics().autodetect_render_settings(*statsblocks().render_settings(), *system_info);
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
    graphics().apply_gamma_ramp(ramp);
}

void Application::get_gamma_ramp(const kvr::script::ArgumentList& list) {
    const auto vectors = gamma_vectors(list, "get_gamma_ramp");
    kvr::GammaRamp ramp;
    graphics().device()->gamma_ramp(&ramp);
    const std::uint16_t* channels[3] = {ramp.red, ramp.green, ramp.blue};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        vectors[channel]->resize(gamma_entries);
        for (std::int32_t i = 0; i < gamma_entries; ++i)
            vectors[channel]->set(i, ScriptValue::from_number(static_cast<float>(channels[channel][i]) / 65535.0f));
    }
}

void Application::lock_framerate(std::int32_t mode) { graphics().lock_frame_rate(mode); }

void Application::load_shader_config(const std::string& name) const {
    const std::size_t dot = name.rfind('.');
    try {
        graphics().load_shader_library(dot == std::string::npos ? name : name.substr(0, dot));
    } catch (const std::runtime_error&) {
        // A missing or broken library leaves the shaders as they were.
    }
}

void Application::set_render_info(ScriptValue receiver) { graphics().set_render_info(std::move(receiver)); }
