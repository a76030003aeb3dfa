#include "sound/sound_source_3d.h"

#include <array>

#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"

namespace kvr {

namespace {

// A reserved word, then blocks of 32 and 36 bytes.
constexpr std::size_t reserved_bytes = 4 + 32 + 36;

}  // namespace

void SoundSource3D::load(Archive& archive, ReferenceMap& references) {
    Object3D::load(archive, references);
    std::array<char, reserved_bytes> skipped{};
    read_bytes(archive, skipped.data(), 4);
    read_bytes(archive, skipped.data(), 32);
    read_bytes(archive, skipped.data(), 36);
}

void SoundSource3D::save(Archive& archive, ReferenceMap& references) const {
    Object3D::save(archive, references);
    write_value(archive, std::uint32_t{0});
    const std::array<char, 68> zeros{};
    archive.checked_write(zeros.data(), zeros.size());
}

}  // namespace kvr
