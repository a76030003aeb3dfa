// What the render core knows of lights: a small description that shader
// parameters hand to the device, and the lighting environment of a drawn
// object.
//
// The scene's lights (kvr::Light, above the render core) fill a
// LightDescription of their own and hand out its address; the render core
// never sees the scene's classes. An AmbientCubeBlend is the lighting
// environment that the culling code keeps per object and gives a renderable
// as its render value (Renderable::set_render_value).
//
// Nothing here owns a light. Main thread only. Nothing here throws.
#pragma once

#include <cstdint>
#include <vector>

#include "utility/math/color.h"
#include "utility/math/math_types.h"

namespace kvr {

struct LightDescription {
    enum class Kind : std::int32_t { directional = 0, point = 1, spot = 2 };

    Kind kind = Kind::point;
    // Colour times multiplier is what lights.
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float multiplier = 1.0f;
    // World space.
    Vector3 position;
    Vector3 direction{0.0f, 0.0f, -1.0f};
    // The distance at which the light has faded out.
    float attenuation_end = 0.0f;
    // A spot's whole cone angles (radians): full light inside the inner
    // cone, fading to none at the outer one.
    float spot_inner = 0.0f;
    float spot_outer = 0.0f;
};

using LightList = std::vector<const LightDescription*>;

class AmbientCubeBlend {
public:
    static constexpr std::int32_t max_lights = 8;
    static constexpr std::int32_t max_second_lights = 2;

    virtual ~AmbientCubeBlend() = default;

    // The blended ambient cube: six RGBA colours, 24 floats, recomputed only
    // when the object moved since the last call.
    virtual const float* update() = 0;
    // The first list holds up to max_lights lights, the second up to
    // max_second_lights.
    virtual std::int32_t light_count(bool second_list) const = 0;
    // Null for an index outside the list.
    virtual const LightDescription* light(std::int32_t index, bool second_list) const = 0;
};

}  // namespace kvr
