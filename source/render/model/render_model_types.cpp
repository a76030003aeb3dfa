#include "render/model/render_model_types.h"

#include "render/model/bones.h"
#include "render/model/geometry.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/model/triangle_normals.h"
#include "script/registry.h"

namespace kvr {

void register_render_model_types(Registry& registry) {
    registry.add_class<Geometry>();
    registry.add_class<Topology>();
    registry.add_class<TriangleNormals>();
    registry.add_class<InterleavedArchiveGP>();
    registry.add_class<TopologyArchiveIP>();
    registry.add_class<TopologyIP>();
    registry.add_class<SkinBones>();
    registry.add_class<PhysiqueBones>();
}

}  // namespace kvr
