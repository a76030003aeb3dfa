#include "render/model/topology.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"

namespace kvr {

Topology::Topology(std::int32_t kind, std::int32_t count)
    : primitive_kind(kind), indices(static_cast<std::size_t>(std::max(count, 0))), index_count(count) {}

void Topology::load(Archive& archive, ReferenceMap& references) {
    const auto kind = read_value<std::int32_t>(archive);
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, 2);
    if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error("[Topology] More indices than a buffer holds in " + archive.name());
    std::vector<std::uint16_t> read_indices(count);
    if (count > 0) read_bytes(archive, read_indices.data(), std::uint64_t{count} * 2);
    const auto flag_count = read_value<std::uint32_t>(archive);
    require_bytes(archive, flag_count, 1);
    std::vector<std::uint8_t> flags(flag_count);
    if (flag_count > 0) read_bytes(archive, flags.data(), flag_count);
    if (bytes_left(archive) > 0) PersistentObject::load(archive, references);

    primitive_kind = kind;
    index_count = static_cast<std::int32_t>(count);
    indices = std::move(read_indices);
    smoothing_flags = std::move(flags);
}

void Topology::save(Archive& archive, ReferenceMap& references) const {
    write_value(archive, primitive_kind);
    write_value(archive, static_cast<std::uint32_t>(indices.size()));
    if (!indices.empty())
        archive.checked_write(indices.data(), static_cast<std::uint32_t>(indices.size() * 2));
    write_value(archive, static_cast<std::uint32_t>(smoothing_flags.size()));
    if (!smoothing_flags.empty())
        archive.checked_write(smoothing_flags.data(), static_cast<std::uint32_t>(smoothing_flags.size()));
    PersistentObject::save(archive, references);
}

void Topology::release_system_copy() {
    if (!discard_after_upload) return;
    std::vector<std::uint16_t>().swap(indices);
}

void check_indices(std::span<const std::uint16_t> list, std::uint32_t vertex_count, const char* component,
                   const std::string& source) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] < vertex_count) continue;
        throw std::runtime_error(std::string("[") + component + "] Index " + std::to_string(list[i]) +
                                 " at position " + std::to_string(i) + " points past the " +
                                 std::to_string(vertex_count) + " vertices of " + source);
    }
}

}  // namespace kvr
