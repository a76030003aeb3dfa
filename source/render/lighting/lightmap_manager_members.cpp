// The script members of the library "LightmapManager".
#include "render/lighting/lightmap_manager.h"
#include "script/member_binding.h"

namespace kvr {

void LightmapManager::register_members(script::MemberSet& set) {
    set.add({"add_model",
             "(index, model, uv_set, width, height, reflectance, emission, alpha_masked, [restricted, "
             "excluded, included]) registers a model for a lightmap of width x height texels (an error "
             "outside the largest side, or for a reflectance or emission that is no finite number); nothing "
             "without a model or with another count"},
            &LightmapManager::add_model, script::Arity{8, 11, "nothing is registered"});
    set.add({"add_underlay_model",
             "(model, emission, [render_template]) registers an underlay model (sky, far surroundings) that "
             "only sends light (an error for an emission that is no finite number)"},
            &LightmapManager::add_underlay_model, script::Arity{2, 3});
    set.add({"allocate_lightmaps",
             "(setup) gives each registered model a lightmap of the radiosity generator; false at the first "
             "one it declines"},
            &LightmapManager::allocate_lightmaps);
    set.add({"save",
             "(folder, passes) writes each lightmap (its edges dilated passes times) as TGA, with "
             "lightmap_positions.xml, into the folder"},
            &LightmapManager::save);
    set.add({"load",
             "(folder) loads every registered model's lightmap from the folder; a missing image leaves the "
             "model without one"},
            &LightmapManager::load);
    set.add({"append_load", "(folder) loads the lightmaps of the models that have none"},
            &LightmapManager::append_load);
    set.add({"hard_reset", "forgets every registered model"}, &LightmapManager::hard_reset);
    set.add({"reset", "drops the loaded lightmap textures; the models stay registered"},
            &LightmapManager::reset);
}

}  // namespace kvr
