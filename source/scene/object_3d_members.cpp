// The script members of scene nodes, in the order scripts list them.
#include "scene/object_3d.h"

#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void Object3D::register_core_members(script::MemberSet& set) {
    set.add("name", &Object3D::name_text);
    set.add("local_pos", &Object3D::local_position, &Object3D::set_local_position);
    set.add("local_rot", &Object3D::local_rotation, &Object3D::set_local_rotation);
    set.add("parent", &Object3D::parent);
    set.add("world_pos", &Object3D::world_position);
    set.add("world_rot", &Object3D::world_rotation);
    set.add("unlink", &Object3D::unlink);
    set.add("bounding_quad_on_plane", &Object3D::quad_vector);
    set.add("print_tree", &Object3D::print_tree);
    set.add("root", &Object3D::root);
    set.add("children", &Object3D::children_vector);
    set.add("object_pos", &Object3D::world_position);
    set.add("object_rot", &Object3D::world_rotation);
    set.add("inside_bv", &Object3D::inside_bv);
    set.add("inside_oobb", &Object3D::inside_oobb);
    set.add("inside_bs", &Object3D::inside_bs);
}

void Object3D::register_members(script::MemberSet& set) {
    register_core_members(set);
    set.add("visibility", &Object3D::no_visibility, &Object3D::ignore_visibility);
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
