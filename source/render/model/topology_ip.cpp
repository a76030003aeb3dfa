#include "render/model/topology_ip.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "render/model/topology.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"

namespace kvr {

void TopologyIP::load(Archive& archive, ReferenceMap& references) {
    references.request_ref(read_value<std::uint32_t>(archive), &topology_);
}

void TopologyIP::save(Archive& archive, ReferenceMap& references) const {
    write_value(archive, references.id_of(topology_, false));
}

void TopologyIP::finish_load() {
    add_pending_upload(topology_);
    claims_source_ = true;
}

void TopologyIP::index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) {
    primitive_kind = topology_ != nullptr ? topology_->primitive_kind : 0;
    index_count = topology_ != nullptr ? std::max(topology_->index_count, 0) : 0;
}

void TopologyIP::write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) {
    if (count <= 0) return;
    const std::size_t held = topology_ != nullptr ? topology_->indices.size() : 0;
    const std::size_t begin = std::min(static_cast<std::size_t>(std::max(first, 0)), held);
    const std::size_t copied = std::min(static_cast<std::size_t>(count), held - begin);
    if (copied > 0) std::memcpy(destination, topology_->indices.data() + begin, copied * 2);
    // Indices the topology no longer holds (released) read as 0.
    std::fill(destination + copied, destination + count, std::uint16_t{0});
}

void TopologyIP::release_source_data() {
    if (!std::exchange(claims_source_, false)) return;
    complete_upload(topology_);
}

void TopologyArchiveIP::set_indices(std::int32_t primitive_kind, const std::vector<std::uint16_t>& indices) {
    primitive_kind_ = primitive_kind;
    index_count_ = static_cast<std::uint32_t>(indices.size());
    index_data_ = std::make_unique<std::uint16_t[]>(indices.size());
    std::copy(indices.begin(), indices.end(), index_data_.get());
}

void TopologyArchiveIP::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const auto kind = read_value<std::int32_t>(archive);
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, 2);
    if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error("[TopologyArchiveIP] More indices than a buffer holds in " + archive.name());

    primitive_kind_ = kind;
    index_count_ = count;
    index_data_.reset();
    const std::int64_t start = archive.position();
    const std::uint64_t bytes = std::uint64_t{count} * 2;
    if (RenderDevice* device = RenderSystem::current_device()) {
        // The device reads the indices from the archive before it returns.
        archive_ = &archive;
        try {
            device->acquire_index_producer(this);
        } catch (...) {
            archive_ = nullptr;
            throw;
        }
        archive_ = nullptr;
        archive.set_position(start + static_cast<std::int64_t>(bytes), 0);
    } else if (count > 0) {
        index_data_ = std::make_unique<std::uint16_t[]>(count);
        read_bytes(archive, index_data_.get(), bytes);
    }
}

void TopologyArchiveIP::save(Archive& archive, ReferenceMap& references) const {
    if (index_count_ > 0 && index_data_ == nullptr) {
        throw std::runtime_error("[TopologyArchiveIP] The indices of '" + name().text() +
                                 "' went to the render device; it cannot be saved");
    }
    PersistentObject::save(archive, references);
    write_value(archive, primitive_kind_);
    write_value(archive, index_count_);
    if (index_count_ > 0) archive.checked_write(index_data_.get(), index_count_ * 2);
}

void TopologyArchiveIP::index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) {
    primitive_kind = primitive_kind_;
    index_count = static_cast<std::int32_t>(index_count_);
}

void TopologyArchiveIP::write_indices(std::uint16_t* destination, std::int32_t /*first*/,
                                      std::int32_t count) {
    const std::uint32_t written = std::min(static_cast<std::uint32_t>(std::max(count, 0)), index_count_);
    if (written == 0) return;
    if (archive_ != nullptr)
        read_bytes(*archive_, destination, std::uint64_t{written} * 2);
    else if (index_data_ != nullptr)
        std::memcpy(destination, index_data_.get(), std::size_t{written} * 2);
}

void TopologyArchiveIP::release_source_data() { index_data_.reset(); }

}  // namespace kvr
