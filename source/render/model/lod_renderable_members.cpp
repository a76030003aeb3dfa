// The script members of level-of-detail objects: those of any drawable node.
#include "render/model/lod_renderable.h"

namespace kvr {

void LodRenderable::register_members(script::MemberSet& set) { RenderableObject3D::register_members(set); }

}  // namespace kvr
