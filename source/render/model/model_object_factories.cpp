#include "render/model/model_object_factories.h"

#include "render/model/bones.h"
#include "render/model/geometry.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/model/triangle_normals.h"
#include "render/object_factory_registry.h"

namespace kvr {

namespace {

constexpr PersistentClass classes[] = {
    persistent_class<Geometry>(),          persistent_class<Topology>(),
    persistent_class<TriangleNormals>(),   persistent_class<InterleavedArchiveGP>(),
    persistent_class<TopologyArchiveIP>(), persistent_class<TopologyIP>(),
    persistent_class<SkinBones>(),         persistent_class<PhysiqueBones>(),
};

}  // namespace

std::span<const PersistentClass> model_persistent_classes() { return classes; }

void register_model_object_factories(ObjectFactoryRegistry& registry) {
    registry.register_classes(model_persistent_classes());
}

}  // namespace kvr
