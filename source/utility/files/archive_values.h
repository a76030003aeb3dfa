// Raw binary values through an Archive.
//
// Records of the engine's binary files are little-endian integers and floats
// written as their raw bytes, one checked read or write per value. Where the
// archive does not bound a read, a store may still deliver fewer bytes than
// asked; these helpers treat that as the archive's end, so that every short
// record fails alike, with the std::range_error text of Archive::checked_read:
// "Archive::checked_read() Attempt to read past end of archive '<name>'".
//
// Counts read from a file are outside data: require_bytes checks that count x
// size bytes are left before the caller reserves anything for them.
//
// The caller's thread; see Archive.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "utility/files/Archive.h"

namespace kvr {

static_assert(std::endian::native == std::endian::little, "records are read as raw little-endian bytes");

// Throws the range error of Archive::checked_read for this archive.
[[noreturn]] void throw_read_past_end(const Archive& archive);

// Reads exactly count bytes (any count, also above 4 GiB), or throws the
// range error; the position then stands where the store stopped delivering.
void read_bytes(Archive& archive, void* destination, std::uint64_t count);

// The bytes between the position and the archive's size (0 past it).
std::uint64_t bytes_left(const Archive& archive);

// Throws the range error unless count elements of element_size bytes fit
// into what is left; the product cannot overflow.
void require_bytes(const Archive& archive, std::uint64_t count, std::uint64_t element_size);

template <class T>
T read_value(Archive& archive) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    read_bytes(archive, &value, sizeof value);
    return value;
}

template <class T>
void write_value(Archive& archive, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    archive.checked_write(&value, sizeof value);
}

}  // namespace kvr
