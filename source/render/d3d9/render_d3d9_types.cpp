#include "render/d3d9/render_d3d9_types.h"

#include "render/d3d9/graphics_subsystem.h"
#include "script/registry.h"

namespace kvr {

void register_render_d3d9_types(Registry& registry) {
    registry.add_subsystem<GraphicsSubsystem>(
        {Stage::texture_database, Stage::display, Stage::device, Stage::display_mode, Stage::video_textures,
         Stage::layer_setup, Stage::texture_sets, Stage::layers, Stage::clear_colour},
        {Phase::device, Phase::debug_drawing, Phase::video_pause, Phase::video_textures, Phase::present,
         Phase::unload_materials, Phase::unload_textures, Phase::loaded_device});
}

}  // namespace kvr
