// Byte counts for tests that size blocks, ranges and files.
#pragma once

#include <cstdint>

namespace kvr::test {

inline constexpr std::uint64_t kib = 1024;
inline constexpr std::uint64_t mib = 1024 * kib;

}  // namespace kvr::test
