// The script members of drawable scene nodes.
#include "scene/renderable_object_3d.h"

#include "script/member_binding.h"

namespace kvr {

void RenderableObject3D::register_members(script::MemberSet& set) {
    register_core_members(set);
    set.add({"visibility", "whether it is drawn"}, &RenderableObject3D::visibility,
            &RenderableObject3D::set_visibility);
}

}  // namespace kvr
