#include "utility/files/archive_values.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace kvr {

void throw_read_past_end(const Archive& archive) {
    throw std::range_error("Archive::checked_read() Attempt to read past end of archive '" + archive.name() +
                           "'");
}

void read_bytes(Archive& archive, void* destination, std::uint64_t count) {
    auto* bytes = static_cast<std::uint8_t*>(destination);
    constexpr std::uint64_t step = std::numeric_limits<std::uint32_t>::max();
    while (count > 0) {
        const auto want = static_cast<std::uint32_t>(std::min(count, step));
        if (archive.checked_read(bytes, want) != want) throw_read_past_end(archive);
        bytes += want;
        count -= want;
    }
}

std::uint64_t bytes_left(const Archive& archive) {
    const std::int64_t left = archive.size() - archive.position();
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

void require_bytes(const Archive& archive, std::uint64_t count, std::uint64_t element_size) {
    const std::uint64_t left = bytes_left(archive);
    if (element_size != 0 && count > left / element_size) throw_read_past_end(archive);
}

}  // namespace kvr
