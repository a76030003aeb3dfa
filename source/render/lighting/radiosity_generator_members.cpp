// The script members of the library "RadiosityGenerator", in the order
// baking scripts meet them.
#include "render/lighting/radiosity_generator.h"
#include "render/lighting/texture_generator.h"
#include "script/member_binding.h"

namespace kvr {

void RadiosityGenerator::register_members(script::MemberSet& set) {
    set.add("render_patch", &RadiosityGenerator::render_patch);
    set.add("num_patches", &RadiosityGenerator::num_patches);
    set.add("start_patch", &RadiosityGenerator::start_patch);
    set.add("end_patch", &RadiosityGenerator::end_patch);
    set.add("set_renderer", &RadiosityGenerator::set_renderer);
    set.add("set_render_resolution", &RadiosityGenerator::set_render_resolution);
    set.add("set_debug_view", &RadiosityGenerator::set_debug_view);
    set.add("set_debug_average_luminance_index", &RadiosityGenerator::set_debug_average_luminance_index);
    set.add("load_texture_generator", &RadiosityGenerator::load_texture_generator);
    set.add("set_effect", &RadiosityGenerator::set_effect);
    set.add("set_debug_view_active", &RadiosityGenerator::set_debug_view_active);
    set.add("set_debug_model", &RadiosityGenerator::set_debug_model);
    set.add("set_render_template", &RadiosityGenerator::set_render_template);
    set.add("set_ignore_materials", &RadiosityGenerator::set_ignore_materials);
    set.add("generate_ambient_cubes", &RadiosityGenerator::generate_ambient_cubes);
    set.add("save_debug_view", &RadiosityGenerator::save_debug_view);
    set.add("hard_reset", &RadiosityGenerator::hard_reset);
    set.add("debug_show_sample_points", &RadiosityGenerator::debug_show_sample_points);
    set.add("show_progress", &RadiosityGenerator::show_progress);
    set.add("develop_lightmaps", &RadiosityGenerator::develop_lightmaps);
    set.add("load_intermediate_path", &RadiosityGenerator::load_intermediate_path);
    set.add("set_super_sample_mode", &RadiosityGenerator::set_super_sample_mode);
    set.add("super_sample_mode", &RadiosityGenerator::super_sample_mode);
    set.add("save_intermediate_model", &RadiosityGenerator::save_intermediate_model);
    set.add("num_models", &RadiosityGenerator::num_models);
    set.add("setup_model", &RadiosityGenerator::setup_model);
}

}  // namespace kvr
