// The questions asked of a water surface about a point: is it over water,
// how high is the water there.
#include <cmath>

#include "render/image_cache.h"
#include "render/model/model.h"
#include "render/surfaces/water_state.h"
#include "render/surfaces/water_surface.h"
#include "render/surfaces/water_surface_model.h"

namespace kvr {

namespace {

constexpr float two_pi = 6.2831855f;
constexpr float byte_fraction = 0.003921569f;

bool holds(const WaterSurface::SurfaceModel& surface, const Vector3& point, Vector3& local) {
    local = Vector3::transform(point, surface.inverse_world());
    const BoundingVolume& box = surface.model().bounding_volume();
    return local.x >= box.min.x && local.x <= box.max.x && local.y >= box.min.y && local.y <= box.max.y;
}

float channel(std::uint32_t texel, int shift) { return static_cast<float>((texel >> shift) & 0xFFu) * byte_fraction; }

float component(const Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The waves' sines, weighed; with the cosines too where asked. Apart, since
// a sine and a cosine of one angle in one path become one sincos call, which
// costs about twice a sine.
[[gnu::noinline]] float sines_and_cosines(const float (&phase)[3], const float (&amplitude)[3], float& cosines) {
    float sum = 0.0f;
    cosines = 0.0f;
    for (int i = 0; i < 3; ++i) {
        sum += amplitude[i] * std::sin(phase[i]);
        cosines += amplitude[i] * std::cos(phase[i]);
    }
    return sum;
}

float wave_sum(const float (&phase)[3], const float (&amplitude)[3], float* wave) {
    if (wave != nullptr) return sines_and_cosines(phase, amplitude, *wave);
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) sum += amplitude[i] * std::sin(phase[i]);
    return sum;
}

}  // namespace

WaterSurface::SurfaceModel* WaterSurface::find_surface_model(const Vector3& point, Vector3& local) {
    if (last_hit_ != nullptr && holds(*last_hit_, point, local)) return last_hit_;
    for (SurfaceModel* surface : surface_models_) {
        if (surface == last_hit_ || !holds(*surface, point, local)) continue;
        last_hit_ = surface;
        return surface;
    }
    last_hit_ = nullptr;
    return nullptr;
}

bool WaterSurface::in_water(const Vector3& point) {
    Vector3 local;
    const SurfaceModel* surface = find_surface_model(point, local);
    if (surface == nullptr || current_state_ == nullptr || current_state_->angle_map() == nullptr) return false;
    const Vector2 uv = surface->texture_coordinate(local, current_state_->angle_map_channel());
    return (sample_image(*current_state_->angle_map(), uv.x, uv.y) >> 24) > 0;
}

bool WaterSurface::surface_height(const Vector3& point, float& height, float* wave) {
    Vector3 local;
    const SurfaceModel* surface = find_surface_model(point, local);
    if (surface == nullptr || current_state_ == nullptr) return false;
    const State& state = *current_state_;
    if (state.angle_map() == nullptr || state.flow_map() == nullptr) return false;
    const float t = state.current_time();
    const Vector2 angle_uv = surface->texture_coordinate(local, state.angle_map_channel());
    const std::uint32_t angles = sample_image(*state.angle_map(), angle_uv.x, angle_uv.y);
    if ((angles >> 24) == 0) return false;
    const Vector2 flow_uv = surface->texture_coordinate(local, state.flow_map_channel());
    const std::uint32_t flow = sample_image(*state.flow_map(), flow_uv.x, flow_uv.y);

    float phase[3];
    float amplitude[3];
    float first_fade = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Wave i reads red, green, blue in turn.
        const int shift = 16 - 8 * i;
        // In whole turns first: a large time times a speed would pass the
        // largest float, and a sine of no number is no height.
        const double turns = double{channel(angles, shift)} * component(state.wave_frequencies(), i) +
                             double{t} * component(state.wave_speeds(), i);
        phase[i] = two_pi * static_cast<float>(turns - std::floor(turns));
        const float slope = component(state.fade_slope(), i);
        const float threshold = 1.0f - (slope + 1.0f) * component(state.fade(), i);
        const float d = channel(flow, shift) - threshold;
        const float fade = d >= slope ? 1.0f : d <= 0.0f ? 0.0f : d / slope;
        if (i == 0) first_fade = fade;
        amplitude[i] = component(state.wave_amplitudes(), i) * fade;
    }
    height = wave_sum(phase, amplitude, wave) + first_fade * state.surface_level_change() +
             surface->model().world_position().z;
    return true;
}

bool WaterSurface::flow_velocity(const Vector3& /*point*/, Vector3& velocity) const {
    velocity = Vector3::zero();
    return false;
}

float WaterSurface::height(const Vector3& point) {
    float result = 0.0f;
    if (surface_height(point, result)) return result;
    // Not over water: the level of the model the point is over, else of
    // the first.
    Vector3 local;
    if (const SurfaceModel* surface = find_surface_model(point, local)) return surface->model().world_position().z;
    return surface_models_.empty() ? 0.0f : surface_models_.front()->model().world_position().z;
}

}  // namespace kvr
