// The script members of workspaces and workspace objects: those of the
// scene node and of drawable nodes, unchanged.
#include "gui/framework/workspace.h"

#include "script/member_binding.h"

namespace kvr {

void Workspace::register_members(script::MemberSet& set) { Object3D::register_members(set); }

void WorkspaceObject::register_members(script::MemberSet& set) { RenderableObject3D::register_members(set); }

}  // namespace kvr
