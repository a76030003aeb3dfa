// The script members of the library "LightmapManager".
#include "render/lighting/lightmap_manager.h"
#include "script/member_binding.h"

namespace kvr {

void LightmapManager::register_members(script::MemberSet& set) {
    set.add("add_model", &LightmapManager::add_model);
    set.add("add_underlay_model", &LightmapManager::add_underlay_model);
    set.add("allocate_lightmaps", &LightmapManager::allocate_lightmaps);
    set.add("save", &LightmapManager::save);
    set.add("load", &LightmapManager::load);
    set.add("append_load", &LightmapManager::append_load);
    set.add("hard_reset", &LightmapManager::hard_reset);
    set.add("reset", &LightmapManager::reset);
}

}  // namespace kvr
