#include "render/render_types.h"

#include "render/custom_sp.h"
#include "render/general_image_parser.h"
#include "render/material.h"
#include "render/texture.h"
#include "render/texture_wrapper.h"
#include "script/interned_name.h"
#include "script/registry.h"

namespace kvr {

void register_render_types(Registry& registry) {
    registry.add_class<TextureWrapper>();
    Material::channel_names();
    script::interned<"GOURAUD">();
    registry.add_class<CustomShaderParameterSource>();
    registry.add_class<Material>();
    registry.add_class<MaterialGroup>();
    registry.add_class<SimpleTexture>();
    registry.add_class<CubicTexture>();
    registry.add_class<GeneralImageParser>();
}

}  // namespace kvr
