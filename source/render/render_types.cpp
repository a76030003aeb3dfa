#include "render/render_types.h"

#include "render/custom_sp.h"
#include "render/material.h"
#include "render/texture_wrapper.h"
#include "script/registry.h"

namespace kvr {

void register_render_types(Registry& registry) {
    registry.add_class<TextureWrapper>();
    Material::channel_names();
    script::idstring{"GOURAUD"};
    registry.add_class<CustomShaderParameterSource>();
    registry.add_class<Material>();
}

}  // namespace kvr
