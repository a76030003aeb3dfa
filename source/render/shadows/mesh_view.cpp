#include "render/shadows/mesh_view.h"

#include "render/geometry_accessor.h"
#include "render/render_device.h"
#include "render/render_system.h"

namespace kvr {

bool view_mesh(GeometryProducer* geometry, IndexProducer* indices, MeshView& view, StreamUsage extra,
               StreamView* extra_view, StreamUsage second, StreamView* second_view) {
    RenderDevice* device = RenderSystem::current_device();
    GeometryAccessor* accessor = device != nullptr ? device->geometry_accessor(geometry, indices) : nullptr;
    if (accessor == nullptr || !accessor->provide_stream(StreamUsage::position)) return false;
    if (extra_view != nullptr && accessor->provide_stream(extra)) *extra_view = accessor->streams()->find(extra);
    if (second_view != nullptr && accessor->provide_stream(second))
        *second_view = accessor->streams()->find(second);
    view.positions = accessor->streams()->find(StreamUsage::position);
    if (view.positions.data == nullptr || view.positions.format == StreamFormat::none) return false;
    if (indices == nullptr) return true;
    const IndexRecord* record = accessor->indices();
    if (record == nullptr || record->indices == nullptr) return false;
    view.indices = record->indices + record->first_index;
    view.index_count = record->index_count;
    return true;
}

int corner_at(const MeshView& mesh, std::uint32_t triangle, const Vector3& position) {
    for (int k = 0; k < 3; ++k) {
        if (mesh.position(mesh.corner(triangle, k)) == position) return k;
    }
    return -1;
}

}  // namespace kvr
