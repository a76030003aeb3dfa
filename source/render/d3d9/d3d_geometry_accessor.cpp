#include "render/d3d9/d3d_geometry_accessor.h"

#include <algorithm>

#include "render/d3d9/d3d_render_device.h"
#include "render/geometry_producer.h"

namespace kvr::wd3d {

D3DGeometryAccessor::D3DGeometryAccessor(GeometryProducer* geometry,
                                         std::shared_ptr<const VertexCopy> vertices, IndexProducer* indices,
                                         std::shared_ptr<const IndexCopy> index_copy)
    : geometry_(geometry),
      indices_(indices),
      vertex_copy_(std::move(vertices)),
      index_copy_(std::move(index_copy)) {
    // A producer without a buffer of its own leaves no indices in the
    // device; they are cheap to ask for now.
    if (indices_ != nullptr && (index_copy_ == nullptr || index_copy_->storage_kind == 1)) {
        std::int32_t count = 0;
        indices_->index_layout(own_primitive_kind_, count);
        if (count > 0 && static_cast<std::int64_t>(count) * 2 <= D3DRenderDevice::max_buffer_bytes) {
            own_indices_.resize(static_cast<std::size_t>(count));
            indices_->write_indices(own_indices_.data(), 0, count);
        }
    }
}

D3DGeometryAccessor::~D3DGeometryAccessor() = default;

void D3DGeometryAccessor::detach() {
    geometry_ = nullptr;
    indices_ = nullptr;
}

const std::vector<std::uint8_t>& D3DGeometryAccessor::vertex_bytes() const {
    if (vertex_copy_ != nullptr && !vertex_copy_->bytes.empty()) return vertex_copy_->bytes;
    return own_vertices_;
}

std::uint32_t D3DGeometryAccessor::vertex_count() const {
    if (vertex_copy_ != nullptr && !vertex_copy_->bytes.empty())
        return static_cast<std::uint32_t>(vertex_copy_->vertex_count);
    return own_count_;
}

const std::vector<std::uint16_t>& D3DGeometryAccessor::index_values() const {
    if (index_copy_ != nullptr && !index_copy_->indices.empty()) return index_copy_->indices;
    return own_indices_;
}

bool D3DGeometryAccessor::has_indices() { return !index_values().empty(); }

const IndexRecord* D3DGeometryAccessor::indices() {
    const std::vector<std::uint16_t>& values = index_values();
    if (values.empty()) return nullptr;
    record_ = IndexRecord();
    record_.index_count = static_cast<std::uint32_t>(values.size());
    record_.indices = values.data();
    record_.primitive_kind = static_cast<std::uint32_t>(
        index_copy_ != nullptr && !index_copy_->indices.empty() ? index_copy_->primitive_kind
                                                                : own_primitive_kind_);
    return &record_;
}

const VertexLayout* D3DGeometryAccessor::vertex_layout() {
    const bool own = vertex_copy_ == nullptr || (vertices_loaded_ && vertex_copy_->bytes.empty());
    return own ? &own_layout_ : &vertex_copy_->layout;
}

bool D3DGeometryAccessor::has_streams() { return !vertex_bytes().empty(); }

VertexStreams* D3DGeometryAccessor::streams() {
    // Made again at each call: the device may have written new data.
    const std::vector<std::uint8_t>& bytes = vertex_bytes();
    if (bytes.empty()) {
        streams_.views.clear();
    } else {
        const VertexLayout& layout = &bytes == &own_vertices_ ? own_layout_ : vertex_copy_->layout;
        // Views are for reading; the device's copy is not written through them.
        streams_.view_interleaved(layout, const_cast<std::uint8_t*>(bytes.data()), vertex_count());
    }
    streams_.first_vertex = 0;
    return &streams_;
}

bool D3DGeometryAccessor::provide_stream(StreamUsage usage) {
    if (!has_streams() && !vertices_loaded_ && geometry_ != nullptr) {
        vertices_loaded_ = true;
        std::int32_t count = 0;
        geometry_->vertex_layout(own_layout_, count);
        const std::int64_t bytes = static_cast<std::int64_t>(layout_size(own_layout_)) * std::max(count, 0);
        if (bytes > 0 && bytes <= D3DRenderDevice::max_buffer_bytes) {
            own_vertices_.resize(static_cast<std::size_t>(bytes));
            own_count_ = static_cast<std::uint32_t>(count);
            geometry_->write_vertices(own_vertices_.data(), 0, count);
        }
    }
    return has_streams() && layout_has(*vertex_layout(), usage);
}

}  // namespace kvr::wd3d
