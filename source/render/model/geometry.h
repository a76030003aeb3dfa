// The vertex data of a mesh: a Geometry holds a number of vertices and, per
// vertex attribute (a stream), one contiguous array of elements; the
// streams lie one after another in one block (planar, not interleaved).
// Geometry producers read it and write interleaved vertices into the
// device's buffers.
//
// Invariant: stream_offsets[k] is the sum of vertex_count x size(format j)
// over the streams j before k, and the block holds vertex_size x
// vertex_count bytes (vertex_size = the layout's size).
//
// Record in an object archive (little-endian): u32 version (4 when written,
// ignored when read), u32 stream count N, u32 vertex count V, N x (u32
// format, u32 usage), the block (V x vertex size bytes), then the name and
// its zero byte, read only when bytes are left (older files end after the
// block). A record is checked before anything is sized: a format outside
// 0-8, vertices without a stream or counts that do not fit the bytes left
// are refused, and the geometry keeps what it held.
//
// Uploads: a producer loaded over a geometry adds one pending upload in its
// finish_load and takes it back in release_source_data (which the device
// calls after writing the producer's vertices); the last one calls
// release_system_copy, which frees the block unless discard_after_upload
// was cleared (loaders that need the mesh on the processor later clear
// it). After that the geometry reports 0 vertices and vertex size 0 but
// keeps its layout and offsets.
//
// Clones share a geometry (clone answers null). Main thread only. load
// throws std::runtime_error "[Geometry] ..." with the archive's name, and
// the archive's range error; nothing else throws but allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/vertex_streams.h"
#include "script/class.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class GeometryProducer;

// CPU data that may be freed once it lives on the graphics card.
class HwUploadableResource {
public:
    virtual ~HwUploadableResource() = default;
    virtual void release_system_copy() = 0;

    std::int32_t pending_uploads = 0;
};

// Counts one more producer that has to upload the resource.
void add_pending_upload(HwUploadableResource* resource);
// Takes the count back; at the step from 1 to 0 the resource releases its
// system copy. Nothing for null.
void complete_upload(HwUploadableResource* resource);

class Geometry : public Class<Geometry, PersistentObject, HwUploadableResource> {
public:
    static constexpr std::uint32_t class_id = 0x7ab072d3;
    static constexpr std::uint32_t record_version = 4;

    Geometry() = default;
    Geometry(const Geometry&) = delete;
    Geometry& operator=(const Geometry&) = delete;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    // Frees the block when discard_after_upload is set; vertex count and
    // vertex size become 0.
    void release_system_copy() override;

    // Re-lays the block for a new count and layout: streams whose format
    // and usage stay keep their first min(old, new count) elements, new
    // streams are left for the caller to fill. Nothing happens for the same
    // count and an equal layout.
    void set_layout(std::uint32_t vertex_count, const VertexLayout& layout);

    std::uint32_t vertex_count() const { return vertex_count_; }
    const VertexLayout& layout() const { return layout_; }
    const std::vector<std::uint32_t>& stream_offsets() const { return stream_offsets_; }
    std::uint32_t vertex_size() const { return vertex_size_; }
    // Null without a block.
    std::uint8_t* vertex_block() { return block_.get(); }
    const std::uint8_t* vertex_block() const { return block_.get(); }

    bool discard_after_upload = true;

private:
    std::uint32_t vertex_count_ = 0;
    VertexLayout layout_;
    std::vector<std::uint32_t> stream_offsets_;
    std::uint32_t vertex_size_ = 0;
    std::unique_ptr<std::uint8_t[]> block_;
};

// Reads `count` (format, usage) pairs of a record, refusing a count beyond
// the bytes left (the archive's range error) and formats outside 0-8
// (std::runtime_error "[<component>] Unknown vertex format F in <archive>").
VertexLayout read_vertex_layout(Archive& archive, std::uint32_t count, const char* component);
// Refuses a vertex count that the record's bytes do not hold: the archive's
// range error, or std::runtime_error "[<component>] V vertices without a
// stream in <archive>" for vertices of no stream at all.
void require_vertex_bytes(Archive& archive, std::uint32_t vertex_count, std::uint32_t vertex_size,
                          const char* component);
// Writes the pairs.
void write_vertex_layout(Archive& archive, const VertexLayout& layout);

// Requests the geometry that `producer` derives its vertices from, into
// `target` (the producer's own field). Once it is known, what the producer
// will make of it (its vertex_layout's size times its count) is spent from
// the archive's budget (ReferenceMap::spend, whose error begins with
// `where`): many producers of a few bytes each may refer to one large
// geometry.
void request_source_geometry(ReferenceMap& references, std::uint32_t id, Geometry*& target,
                             GeometryProducer& producer, std::string where);

// One view per stream of the geometry's block, in layout order; writing
// through them writes the geometry. After a release the views are empty.
void view_geometry(VertexStreams& streams, Geometry& geometry);

}  // namespace kvr
