#include "render/model/collision_mesh_db.h"

#include <cmath>
#include <cstring>
#include <tuple>

#include "render/geometry_producer.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/render_system.h"

namespace kvr {

namespace {

bool position_floats(const StreamView& view) {
    return view.data != nullptr && (view.format == StreamFormat::float3 || view.format == StreamFormat::float4 ||
                                    view.format == StreamFormat::float3_raw);
}

// Exact comparison, x then y then z. A NaN coordinate is unordered against
// every number, which would make it "equal" to all of them and weld real
// corners onto it; it is ranked after the numbers and equal only to NaN.
struct PositionOrder {
    static auto key(const Vector3& p) {
        return std::tuple(std::isnan(p.x), p.x, std::isnan(p.y), p.y, std::isnan(p.z), p.z);
    }
    bool operator()(const Vector3& a, const Vector3& b) const { return key(a) < key(b); }
};

}  // namespace

CollisionMeshDB::MeshGeometry::MeshGeometry(GeometryAccessor& source) {
    source.provide_stream(StreamUsage::position);
    const IndexRecord* record = source.has_indices() ? source.indices() : nullptr;
    VertexStreams* streams = source.has_streams() ? source.streams() : nullptr;
    const StreamView view = streams != nullptr ? streams->find(StreamUsage::position) : StreamView{};
    if (record != nullptr && record->indices != nullptr && position_floats(view)) {
        std::map<Vector3, std::uint16_t, PositionOrder> known;
        indices_.reserve(record->index_count);
        for (std::uint32_t i = 0; i < record->index_count; ++i) {
            const std::uint16_t index = record->indices[i];
            // An index past the source's vertices has no position to weld.
            Vector3 p;
            if (index < view.count) std::memcpy(&p, view.element(index), sizeof p);
            const auto [entry, added] = known.emplace(p, static_cast<std::uint16_t>(positions_.size()));
            if (added) positions_.push_back(p);
            indices_.push_back(entry->second);
        }
    }
    record_.index_count = static_cast<std::uint32_t>(indices_.size());
    record_.indices = indices_.data();
    record_.primitive_kind = 3;
    layout_ = {{StreamFormat::float3, StreamUsage::position}};
    StreamView positions;
    positions.stride = sizeof(Vector3);
    positions.count = static_cast<std::uint32_t>(positions_.size());
    positions.data = reinterpret_cast<std::uint8_t*>(positions_.data());
    positions.format = StreamFormat::float3;
    positions.usage = StreamUsage::position;
    streams_.views.push_back(positions);
}

CollisionMeshDB::~CollisionMeshDB() { clear(); }

CollisionMeshDB::MeshGeometry* CollisionMeshDB::build_mesh_geometry(const Model& model) {
    for (const IndexedRenderAtom& atom : model.atoms()) {
        for (GeometryProducer* producer : atom.geometry) {
            if (producer == nullptr) continue;
            VertexLayout layout;
            std::int32_t vertex_count = 0;
            producer->vertex_layout(layout, vertex_count);
            if (!layout_has(layout, StreamUsage::position)) continue;
            const Key key{producer, producer->instance_id, atom.indices,
                          atom.indices != nullptr ? atom.indices->instance_id : 0};
            if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
            RenderDevice* device = RenderSystem::current_device();
            GeometryAccessor* source =
                device != nullptr ? device->geometry_accessor(producer, atom.indices) : nullptr;
            if (source == nullptr) return nullptr;
            auto* mesh = new MeshGeometry(*source);
            cache_.emplace(key, mesh);
            return mesh;
        }
    }
    return nullptr;
}

void CollisionMeshDB::clear() {
    // The cache's reference is the mesh's first; a caller that kept the
    // mesh added its own.
    for (auto& [key, mesh] : cache_) mesh->release_reference();
    cache_.clear();
}

}  // namespace kvr
