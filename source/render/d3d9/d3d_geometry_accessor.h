// The memory device's geometry accessor: the CPU view of the copies the
// device keeps of a producer pair (d3d_render_device.h).
//
// It shares the device's copies of the pair's vertices and indices, so
// rewrites of those copies (a dynamic producer's new version, another
// acquire) show through, and the data it shows stays alive as long as the
// accessor does, also after the device dropped them. A producer without a
// buffer of its own (storage kind 1) has no copy: the accessor asks it for
// its indices when made and for its vertices on the first provide_stream.
// Once detached (a producer of the pair was released, or the device went)
// it asks the producers nothing more.
//
// Ownership and references: geometry_accessor.h. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/geometry_accessor.h"

namespace kvr {
class GeometryProducer;
class IndexProducer;
}  // namespace kvr

namespace kvr::wd3d {

struct IndexCopy;
struct VertexCopy;

class D3DGeometryAccessor final : public GeometryAccessor {
public:
    // Either producer and either copy may be null.
    D3DGeometryAccessor(GeometryProducer* geometry, std::shared_ptr<const VertexCopy> vertices,
                        IndexProducer* indices, std::shared_ptr<const IndexCopy> index_copy);

    bool has_indices() override;
    const IndexRecord* indices() override;
    const VertexLayout* vertex_layout() override;
    bool has_streams() override;
    VertexStreams* streams() override;
    bool provide_stream(StreamUsage usage) override;

    // Forgets the producers; the data shown so far stays.
    void detach();
    const GeometryProducer* geometry_producer() const { return geometry_; }
    const IndexProducer* index_producer() const { return indices_; }

private:
    ~D3DGeometryAccessor() override;

    // The vertices shown: the device's copy when it holds bytes, else the
    // accessor's own.
    const std::vector<std::uint8_t>& vertex_bytes() const;
    std::uint32_t vertex_count() const;
    const std::vector<std::uint16_t>& index_values() const;

    GeometryProducer* geometry_;
    IndexProducer* indices_;
    std::shared_ptr<const VertexCopy> vertex_copy_;
    std::shared_ptr<const IndexCopy> index_copy_;
    VertexLayout own_layout_;
    std::uint32_t own_count_ = 0;
    std::vector<std::uint8_t> own_vertices_;
    std::vector<std::uint16_t> own_indices_;
    std::int32_t own_primitive_kind_ = 3;
    bool vertices_loaded_ = false;
    VertexStreams streams_;
    IndexRecord record_;
};

}  // namespace kvr::wd3d
