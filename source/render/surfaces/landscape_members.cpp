// The script members of landscapes and their managers.
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_manager.h"
#include "script/member_binding.h"

namespace kvr {

void Landscape::register_members(script::MemberSet& set) {
    RenderableObject3D::register_members(set);
    set.add({"manager", "the landscape's manager, which reloads its maps"}, &Landscape::manager_member);
}

void LandscapeManager::register_members(script::MemberSet& set) {
    set.add({"reload_static_maps", "reads the landscape's static maps again"},
            &LandscapeManager::reload_static_maps);
    set.add({"reload_dynamic_maps",
             "reads the landscape's height and colour maps again and redraws it (a height map that no longer "
             "loads is kept)"},
            &LandscapeManager::reload_dynamic_maps);
}

}  // namespace kvr
