// The geometry producer that streams already interleaved vertices from a
// model file straight into the render device while the file loads.
//
// Record (after the name and its zero byte): u32 vertex count V, u32
// element count N, N x (u32 format, u32 usage), then V x vertex size bytes
// of interleaved vertices. Loading reads the header, checks that the
// formats are known, that vertices have a stream and that they fit the
// bytes left, and hands the producer to the current render device, which
// reads the vertices from the archive into its buffer before the load goes
// on; the archive is left after them. Without a device the producer keeps
// the vertices until a device acquires it (then they go). A producer whose
// vertices went to the device cannot write them again (a second acquire
// gets zeros) and cannot be saved.
//
// Storage kind 0; no source geometry or topology. Main thread only. load
// throws std::runtime_error "[InterleavedArchiveGP] ..." with the
// archive's name, and the archive's range error; save throws
// std::runtime_error "[InterleavedArchiveGP] ..." when it holds no
// vertices.
#pragma once

#include <cstdint>
#include <memory>

#include "render/geometry_producer.h"
#include "script/class.h"

namespace kvr {

class InterleavedArchiveGP : public Class<InterleavedArchiveGP, GeometryProducer> {
public:
    static constexpr std::uint32_t class_id = 0x32741afd;

    InterleavedArchiveGP() = default;
    InterleavedArchiveGP(const InterleavedArchiveGP&) = delete;
    InterleavedArchiveGP& operator=(const InterleavedArchiveGP&) = delete;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    // `first` is not used: the device writes all vertices at once.
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;
    void release_source_data() override;

    // Null once the vertices went to a device.
    const std::uint8_t* vertex_data() const { return vertex_data_.get(); }
    // What tools that build a model file give the producer: vertex_count
    // interleaved vertices of the layout (layout_size bytes each), as a load
    // without a device keeps them.
    void set_vertices(const VertexLayout& layout, std::uint32_t vertex_count, const void* vertices);

private:
    // Only while the load hands the producer to the device.
    Archive* archive_ = nullptr;
    VertexLayout layout_;
    std::uint32_t vertex_count_ = 0;
    std::uint32_t vertex_size_ = 0;
    std::unique_ptr<std::uint8_t[]> vertex_data_;
};

}  // namespace kvr
