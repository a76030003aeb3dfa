#include "render/shader_parameter_source.h"

#include "render/rendering_environment.h"

namespace kvr {

namespace {

const script::idstring rasterizer_template("GOURAUD");

// The environment being drawn, or a default record without one (no fog,
// black).
const RenderingState& current_state() {
    static const RenderingState none;
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    return environment != nullptr ? *environment : none;
}

}  // namespace

script::idstring RasterizerSP::render_template() { return rasterizer_template; }

const ClipPlanes& RasterizerSP::clip_planes() {
    static const ClipPlanes none;
    return none;
}

const float* LightSP::diffuse_color() {
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    return white;
}

Color LightSP::ambient_color() { return current_state().ambient; }

const LightList& LightSP::lights() {
    static const LightList none;
    return none;
}

const LightDescription* LightSP::light_at(std::int32_t /*index*/, bool /*second_list*/) { return nullptr; }

const float* LightSP::ambient_cube() { return nullptr; }

Color LinearFogSP::fog_color() { return current_state().fog_color; }

float LinearFogSP::fog_start() { return current_state().fog_start; }

float LinearFogSP::fog_end() { return current_state().fog_end; }

Color ExponentialFogSP::fog_color() { return current_state().fog_color; }

float ExponentialFogSP::fog_density() { return current_state().fog_density; }

}  // namespace kvr
