// The script members of the library "RadiosityGenerator", in the order
// baking scripts meet them.
#include "render/lighting/radiosity_generator.h"
#include "render/lighting/texture_generator.h"
#include "script/member_binding.h"

namespace kvr {

void RadiosityGenerator::register_members(script::MemberSet& set) {
    set.add({"render_patch",
             "(first, end, bounce) gathers light for the patches first to end - 1 in that bounce"},
            &RadiosityGenerator::render_patch);
    set.add({"num_patches", "the number of patches placed by `setup_model`"},
            &RadiosityGenerator::num_patches);
    set.add({"start_patch", "0, the first patch's index"}, &RadiosityGenerator::start_patch);
    set.add({"end_patch", "the last patch's index (num_patches - 1)"}, &RadiosityGenerator::end_patch);
    set.add({"set_renderer",
             "(name) how patches see: \"hemisphere\", \"hemicube\" or \"cubemap\"; another name: none"},
            &RadiosityGenerator::set_renderer);
    set.add({"set_render_resolution", "(texels) the side of the patch renderer's picture"},
            &RadiosityGenerator::set_render_resolution);
    set.add({"set_debug_view",
             "(name) what the debug view shows: \"renderer_target\", \"average_luminance\" or \"lightmap\" "
             "(nothing)"},
            &RadiosityGenerator::set_debug_view);
    set.add({"set_debug_average_luminance_index",
             "(index) which step of the averaging chain the \"average_luminance\" debug view shows"},
            &RadiosityGenerator::set_debug_average_luminance_index);
    set.add({"load_texture_generator", "(file) reads the texture generator's XML file"},
            &RadiosityGenerator::load_texture_generator);
    set.add({"set_effect",
             "(role, effect) binds a new instance of the texture generator's effect to the role "
             "(\"accumulator\", \"lightmap_developer\") and answers it; void for an unknown effect"},
            &RadiosityGenerator::set_effect);
    set.add({"set_debug_view_active", "(active) whether the debug view is drawn"},
            &RadiosityGenerator::set_debug_view_active);
    set.add({"set_debug_model", "(model) the name of the model the debug view follows"},
            &RadiosityGenerator::set_debug_model);
    set.add({"set_render_template", "(role, template) the render template the role draws with"},
            &RadiosityGenerator::set_render_template);
    set.add({"set_ignore_materials", "(ignore) whether gathering ignores the models' materials"},
            &RadiosityGenerator::set_ignore_materials);
    set.add({"generate_ambient_cubes",
             "(lights) develops the six sides of each ambient-cube light of the list as seen from its "
             "position; an error for a value that is no light"},
            &RadiosityGenerator::generate_ambient_cubes, script::Arity{1, 1});
    set.add({"save_debug_view",
             "(path) writes the debug view's texture as a TGA file (empty for a float texture)"},
            &RadiosityGenerator::save_debug_view);
    set.add({"hard_reset", "drops the patches, the models and their images"},
            &RadiosityGenerator::hard_reset);
    set.add({"debug_show_sample_points", "(show) whether the patches' sample points are drawn"},
            &RadiosityGenerator::debug_show_sample_points);
    set.add({"show_progress", "(show) whether baking shows its progress"},
            &RadiosityGenerator::show_progress);
    set.add({"develop_lightmaps",
             "(folder) turns each model's gathered light into its 8-bit lightmap, reading its energy file "
             "from the folder first when super-sampling"},
            &RadiosityGenerator::develop_lightmaps);
    set.add({"load_intermediate_path",
             "(folder) reads each model's energy file from the folder into its lightmap image"},
            &RadiosityGenerator::load_intermediate_path);
    set.add({"set_super_sample_mode", "(on) whether models gather at twice their lightmap size"},
            &RadiosityGenerator::set_super_sample_mode);
    set.add({"super_sample_mode", "whether models gather at twice their lightmap size"},
            &RadiosityGenerator::super_sample_mode);
    set.add({"save_intermediate_model",
             "(index, folder) writes the model's gathered light to its energy file in the folder"},
            &RadiosityGenerator::save_intermediate_model);
    set.add({"num_models", "the number of registered lightmapped models"}, &RadiosityGenerator::num_models);
    set.add({"setup_model",
             "(index, setup) places the patches of the model of that index; false outside the models or when "
             "none is placed"},
            &RadiosityGenerator::setup_model);
}

}  // namespace kvr
