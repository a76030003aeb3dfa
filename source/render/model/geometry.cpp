#include "render/model/geometry.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "render/geometry_producer.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"

namespace kvr {

void add_pending_upload(HwUploadableResource* resource) {
    if (resource != nullptr) ++resource->pending_uploads;
}

void complete_upload(HwUploadableResource* resource) {
    if (resource == nullptr) return;
    if (resource->pending_uploads-- == 1) resource->release_system_copy();
}

VertexLayout read_vertex_layout(Archive& archive, std::uint32_t count, const char* component) {
    require_bytes(archive, count, 8);
    VertexLayout layout(count);
    for (VertexElement& element : layout) {
        const auto format = read_value<std::uint32_t>(archive);
        element.usage = static_cast<StreamUsage>(read_value<std::uint32_t>(archive));
        if (format >= stream_format_count) {
            throw std::runtime_error(std::string("[") + component + "] Unknown vertex format " +
                                     std::to_string(format) + " in " + archive.name());
        }
        element.format = static_cast<StreamFormat>(format);
    }
    return layout;
}

void require_vertex_bytes(Archive& archive, std::uint32_t vertex_count, std::uint32_t vertex_size,
                          const char* component) {
    // Vertices without streams take no bytes, yet producers that derive
    // streams from them would make as many.
    if (vertex_count > 0 && vertex_size == 0) {
        throw std::runtime_error(std::string("[") + component + "] " + std::to_string(vertex_count) +
                                 " vertices without a stream in " + archive.name());
    }
    require_bytes(archive, vertex_count, vertex_size);
}

void write_vertex_layout(Archive& archive, const VertexLayout& layout) {
    for (const VertexElement& element : layout) {
        write_value(archive, static_cast<std::uint32_t>(element.format));
        write_value(archive, static_cast<std::uint32_t>(element.usage));
    }
}

void Geometry::load(Archive& archive, ReferenceMap& references) {
    read_value<std::uint32_t>(archive);  // the version
    const auto stream_count = read_value<std::uint32_t>(archive);
    const auto vertex_count = read_value<std::uint32_t>(archive);
    VertexLayout layout = read_vertex_layout(archive, stream_count, "Geometry");
    // At most 16 bytes an element, so the size cannot overflow.
    const std::uint32_t vertex_size = layout_size(layout);
    require_vertex_bytes(archive, vertex_count, vertex_size, "Geometry");
    const std::uint64_t block_bytes = std::uint64_t{vertex_count} * vertex_size;
    if (block_bytes > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("[Geometry] Vertex block larger than 4 GiB in " + archive.name());

    std::vector<std::uint32_t> offsets;
    offsets.reserve(layout.size());
    std::uint32_t offset = 0;
    for (const VertexElement& element : layout) {
        offsets.push_back(offset);
        offset += vertex_count * stream_format_size(element.format);
    }
    std::unique_ptr<std::uint8_t[]> block;
    if (block_bytes > 0) {
        block = std::make_unique<std::uint8_t[]>(block_bytes);
        read_bytes(archive, block.get(), block_bytes);
    }
    if (bytes_left(archive) > 0) PersistentObject::load(archive, references);

    vertex_count_ = vertex_count;
    layout_ = std::move(layout);
    stream_offsets_ = std::move(offsets);
    vertex_size_ = vertex_size;
    block_ = std::move(block);
}

void Geometry::save(Archive& archive, ReferenceMap& references) const {
    write_value(archive, record_version);
    write_value(archive, static_cast<std::uint32_t>(layout_.size()));
    write_value(archive, vertex_count_);
    write_vertex_layout(archive, layout_);
    const std::uint64_t block_bytes = std::uint64_t{vertex_count_} * vertex_size_;
    if (block_bytes > 0) archive.checked_write(block_.get(), static_cast<std::uint32_t>(block_bytes));
    PersistentObject::save(archive, references);
}

void Geometry::release_system_copy() {
    if (!discard_after_upload || block_ == nullptr) return;
    block_.reset();
    vertex_count_ = 0;
    vertex_size_ = 0;
}

void Geometry::set_layout(std::uint32_t vertex_count, const VertexLayout& layout) {
    if (vertex_count == vertex_count_ && layout == layout_) return;

    std::vector<std::uint32_t> offsets;
    offsets.reserve(layout.size());
    std::uint64_t running = 0;
    for (const VertexElement& element : layout) {
        offsets.push_back(static_cast<std::uint32_t>(running));
        running += std::uint64_t{vertex_count} * stream_format_size(element.format);
    }
    auto block = std::make_unique<std::uint8_t[]>(running);

    // Streams that keep format and usage keep their elements.
    const std::uint32_t kept = std::min(vertex_count, vertex_count_);
    if (block_ != nullptr) {
        for (std::size_t i = 0; i < layout_.size(); ++i) {
            for (std::size_t j = 0; j < layout.size(); ++j) {
                if (layout_[i] != layout[j]) continue;
                std::memcpy(block.get() + offsets[j], block_.get() + stream_offsets_[i],
                            std::size_t{kept} * stream_format_size(layout[j].format));
            }
        }
    }
    block_ = std::move(block);
    vertex_count_ = vertex_count;
    vertex_size_ = layout_size(layout);
    layout_ = layout;
    stream_offsets_ = std::move(offsets);
}

namespace {

class SourceGeometryPatcher final : public ReferencePatcher {
public:
    SourceGeometryPatcher(ReferenceMap& references, Geometry*& target, GeometryProducer& producer,
                          std::string where)
        : references_(references), target_(target), producer_(producer), where_(std::move(where)) {}

    bool patch(PersistentObject* object) override {
        target_ = object_cast<Geometry>(object);
        if (target_ == nullptr) return false;
        VertexLayout layout;
        std::int32_t count = 0;
        producer_.vertex_layout(layout, count);
        references_.spend(std::uint64_t{layout_size(layout)} * static_cast<std::uint32_t>(std::max(count, 0)),
                          where_);
        return true;
    }

private:
    ReferenceMap& references_;
    Geometry*& target_;
    GeometryProducer& producer_;
    std::string where_;
};

}  // namespace

void request_source_geometry(ReferenceMap& references, std::uint32_t id, Geometry*& target,
                             GeometryProducer& producer, std::string where) {
    if (id == 0) {
        target = nullptr;
        return;
    }
    references.request(
        id, std::make_unique<SourceGeometryPatcher>(references, target, producer, std::move(where)));
}

void view_geometry(VertexStreams& streams, Geometry& geometry) {
    streams.view_planar(geometry.layout(), geometry.vertex_count(), geometry.vertex_block());
}

}  // namespace kvr
