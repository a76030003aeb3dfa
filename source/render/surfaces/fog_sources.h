// Fog for atoms without a material (decals and the models built from
// them): the linear and exponential fog of the current rendering
// environment, offered only while the environment's fog is on. Each call
// reads the environment afresh; nothing is kept. Main thread only.
#pragma once

#include "render/rendering_environment.h"
#include "render/shader_parameter_source.h"

namespace kvr {

class FogSPRenderingEnvironment : public LinearFogSP, public ExponentialFogSP {
public:
    LinearFogSP* linear_fog_if_on() { return fog_on() ? static_cast<LinearFogSP*>(this) : nullptr; }
    ExponentialFogSP* exponential_fog_if_on() { return fog_on() ? static_cast<ExponentialFogSP*>(this) : nullptr; }

private:
    static bool fog_on() {
        const RenderingEnvironment* environment = RenderingEnvironment::instance();
        return environment != nullptr && environment->fog_enabled;
    }
};

}  // namespace kvr
