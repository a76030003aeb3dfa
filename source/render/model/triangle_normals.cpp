#include "render/model/triangle_normals.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "render/geometry_accessor.h"
#include "render/geometry_producer.h"
#include "render/model/topology.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/clone_mapping.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

bool has_position_floats(const StreamView& view) {
    return view.data != nullptr &&
           (view.format == StreamFormat::float3 || view.format == StreamFormat::float4 ||
            view.format == StreamFormat::float3_raw);
}

Vector3 position_at(const StreamView& view, std::uint32_t i) {
    float xyz[3];
    std::memcpy(xyz, view.element(i), sizeof xyz);
    return {xyz[0], xyz[1], xyz[2]};
}

}  // namespace

void TriangleNormals::load(Archive& archive, ReferenceMap& references) {
    source_ = archive.name();
    references.request_ref(read_value<std::uint32_t>(archive), &geometry_);
    references.request_ref(read_value<std::uint32_t>(archive), &indices_);
}

void TriangleNormals::save(Archive& archive, ReferenceMap& references) const {
    write_value(archive, references.id_of(geometry_, false));
    write_value(archive, references.id_of(indices_, false));
}

void TriangleNormals::finish_load() {
    if (geometry_ == nullptr || indices_ == nullptr) return;
    VertexLayout layout;
    std::int32_t vertex_count = 0;
    geometry_->vertex_layout(layout, vertex_count);
    const auto vertices = static_cast<std::uint32_t>(std::max(vertex_count, 0));
    // The indices where they are now: the topology's own, or, once they
    // went to the device, the device's copy (read without acquiring
    // anything, which would start the pair's uploads early).
    if (const Topology* topology = indices_->topology(); topology != nullptr && !topology->indices.empty()) {
        check_indices(topology->indices, vertices, "TriangleNormals", source_);
        return;
    }
    RenderDevice* device = RenderSystem::current_device();
    if (device == nullptr || geometry_->device_resource == nullptr || indices_->device_resource == nullptr)
        return;
    GeometryAccessor* accessor = device->geometry_accessor(geometry_, indices_);
    const IndexRecord* record = accessor != nullptr ? accessor->indices() : nullptr;
    if (record == nullptr) return;
    check_indices(std::span(record->indices, record->index_count), vertices, "TriangleNormals", source_);
}

void TriangleNormals::add_clone_dependencies(CloneSet& set) {
    set.add(geometry_);
    set.add(indices_);
}

Clonable* TriangleNormals::clone() const {
    const bool static_pair = (geometry_ == nullptr || geometry_->storage_kind() == 0) &&
                             (indices_ == nullptr || indices_->storage_kind() == 0);
    if (static_pair) return nullptr;
    auto* copy = new TriangleNormals(geometry_, indices_);
    copy->set_name(name());
    return copy;
}

void TriangleNormals::patch_references(CloneMapping& mapping) {
    geometry_ = mapping.map_reference(geometry_);
    indices_ = mapping.map_reference(indices_);
}

const std::vector<Vector3>& TriangleNormals::normals() {
    if (geometry_ == nullptr || indices_ == nullptr) return normals_;
    if (geometry_->version == geometry_version_ && indices_->version == index_version_ && !normals_.empty())
        return normals_;
    recompute();
    return normals_;
}

void TriangleNormals::recompute() {
    RenderDevice* device = RenderSystem::current_device();
    if (device == nullptr) return;
    GeometryAccessor* accessor = device->geometry_accessor(geometry_, indices_);
    if (accessor == nullptr) return;
    accessor->provide_stream(StreamUsage::position);
    const IndexRecord* record = accessor->indices();
    const std::uint32_t index_count = record != nullptr ? record->index_count : 0;
    const StreamView positions = accessor->streams()->find(StreamUsage::position);
    const std::uint32_t vertex_count = has_position_floats(positions) ? positions.count : 0;

    normals_.assign(index_count / 3, Vector3());
    for (std::uint32_t i = 0; i + 2 < index_count; i += 3) {
        const std::uint16_t* corner = record->indices + i;
        if (corner[0] >= vertex_count || corner[1] >= vertex_count || corner[2] >= vertex_count) continue;
        const Vector3 p0 = position_at(positions, corner[0]);
        normals_[i / 3] =
            Vector3::cross(position_at(positions, corner[1]) - p0, position_at(positions, corner[2]) - p0);
    }
    geometry_version_ = geometry_->version;
    index_version_ = indices_->version;
}

}  // namespace kvr
