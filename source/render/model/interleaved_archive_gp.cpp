#include "render/model/interleaved_archive_gp.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "render/model/geometry.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"

namespace kvr {

void InterleavedArchiveGP::set_vertices(const VertexLayout& layout, std::uint32_t vertex_count,
                                        const void* vertices) {
    layout_ = layout;
    vertex_count_ = vertex_count;
    vertex_size_ = layout_size(layout);
    const std::size_t bytes = std::size_t{vertex_count} * vertex_size_;
    vertex_data_ = std::make_unique<std::uint8_t[]>(bytes);
    if (bytes != 0) std::memcpy(vertex_data_.get(), vertices, bytes);
}

void InterleavedArchiveGP::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const auto vertex_count = read_value<std::uint32_t>(archive);
    const auto element_count = read_value<std::uint32_t>(archive);
    VertexLayout layout = read_vertex_layout(archive, element_count, "InterleavedArchiveGP");
    const std::uint32_t vertex_size = layout_size(layout);
    require_vertex_bytes(archive, vertex_count, vertex_size, "InterleavedArchiveGP");
    const std::uint64_t bytes = std::uint64_t{vertex_count} * vertex_size;
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (bytes > limit || vertex_count > limit)
        throw std::runtime_error("[InterleavedArchiveGP] More vertex data than a buffer holds in " +
                                 archive.name());

    layout_ = std::move(layout);
    vertex_count_ = vertex_count;
    vertex_size_ = vertex_size;
    vertex_data_.reset();
    const std::int64_t start = archive.position();
    if (RenderDevice* device = RenderSystem::current_device()) {
        // The device reads the vertices from the archive before it returns.
        archive_ = &archive;
        try {
            device->acquire_geometry_producer(this);
        } catch (...) {
            archive_ = nullptr;
            throw;
        }
        archive_ = nullptr;
        archive.set_position(start + static_cast<std::int64_t>(bytes), 0);
    } else if (bytes > 0) {
        vertex_data_ = std::make_unique<std::uint8_t[]>(bytes);
        read_bytes(archive, vertex_data_.get(), bytes);
    }
}

void InterleavedArchiveGP::save(Archive& archive, ReferenceMap& references) const {
    const std::uint64_t bytes = std::uint64_t{vertex_count_} * vertex_size_;
    if (bytes > 0 && vertex_data_ == nullptr) {
        throw std::runtime_error("[InterleavedArchiveGP] The vertices of '" + name().text() +
                                 "' went to the render device; it cannot be saved");
    }
    PersistentObject::save(archive, references);
    write_value(archive, vertex_count_);
    write_value(archive, static_cast<std::uint32_t>(layout_.size()));
    write_vertex_layout(archive, layout_);
    if (bytes > 0) archive.checked_write(vertex_data_.get(), static_cast<std::uint32_t>(bytes));
}

void InterleavedArchiveGP::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout = layout_;
    vertex_count = static_cast<std::int32_t>(vertex_count_);
}

void InterleavedArchiveGP::write_vertices(void* destination, std::int32_t /*first*/, std::int32_t count) {
    const std::uint32_t written = std::min(static_cast<std::uint32_t>(std::max(count, 0)), vertex_count_);
    const std::uint64_t bytes = std::uint64_t{written} * vertex_size_;
    if (bytes == 0) return;
    if (archive_ != nullptr)
        read_bytes(*archive_, destination, bytes);
    else if (vertex_data_ != nullptr)
        std::memcpy(destination, vertex_data_.get(), bytes);
}

void InterleavedArchiveGP::release_source_data() { vertex_data_.reset(); }

}  // namespace kvr
