// The script members of scene nodes, in the order scripts list them.
#include "scene/object_3d.h"

#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void Object3D::register_core_members(script::MemberSet& set) {
    set.add({"name", "the node's name"}, &Object3D::name_text);
    set.add({"local_pos", "its position relative to its parent"}, &Object3D::local_position,
            &Object3D::set_local_position);
    set.add(
        {"local_rot", "its rotation relative to its parent (assigning keeps the position, drops any scale)"},
        &Object3D::local_rotation, &Object3D::set_local_rotation);
    set.add({"parent", "its parent node; void for a root"}, &Object3D::parent);
    set.add({"world_pos", "its position in the world, as of its last update"}, &Object3D::world_position);
    set.add({"world_rot", "its rotation in the world, as of its last update"}, &Object3D::world_rotation);
    set.add({"unlink", "takes it from its parent, making it a root"}, &Object3D::unlink);
    set.add({"bounding_quad_on_plane",
             "(normal) a vector of the four corners of its bounding box's footprint on the plane across the "
             "normal, at its lowest corner's height"},
            &Object3D::quad_vector);
    set.add({"print_tree", "nothing (kept for old scripts)"}, &Object3D::print_tree);
    set.add({"root", "the topmost node above it; itself for a root"}, &Object3D::root);
    set.add({"children", "a vector of its child nodes"}, &Object3D::children_vector);
    set.add({"object_pos", "as `world_pos`"}, &Object3D::world_position);
    set.add({"object_rot", "as `world_rot`"}, &Object3D::world_rotation);
    set.add({"inside_bv", "(point) whether the world point is inside both its bounding sphere and box"},
            &Object3D::inside_bv);
    set.add({"inside_oobb", "(point) whether the world point is inside its bounding box"},
            &Object3D::inside_oobb);
    set.add({"inside_bs", "(point) whether the world point is inside its bounding sphere"},
            &Object3D::inside_bs);
}

void Object3D::register_members(script::MemberSet& set) {
    register_core_members(set);
    set.add({"visibility", "always false for a node that is not drawn; assigning changes nothing"},
            &Object3D::no_visibility, &Object3D::ignore_visibility);
}

// Both vectors belong to the script that receives them.

script::ScriptVector* Object3D::children_vector() const {
    auto* vector = new script::ScriptVector(true);
    for (Object3D* child : children_) vector->push_back(script::ScriptValue::from_object(child));
    return vector;
}

script::ScriptVector* Object3D::quad_vector(const Vector3& n) const {
    auto* vector = new script::ScriptVector(true);
    for (const Vector3& point : bounding_quad_on_plane(n)) vector->push_back(script::ScriptValue::from_vector3(point));
    return vector;
}

}  // namespace kvr
