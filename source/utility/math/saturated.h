// Integers from files and scripts (frame numbers, track ids, counts) meet
// in sums that may leave 32 bits; the engine keeps such a sum at the end of
// the range it would pass rather than let it wrap or overflow.
//
// Pure; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kvr {

// The value, or the end of the 32-bit range it lies beyond.
constexpr std::int32_t saturated_int32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// a + b, kept in range.
constexpr std::int32_t saturated_add(std::int32_t a, std::int64_t b) {
    return saturated_int32(std::int64_t{a} + b);
}

static_assert(saturated_add(std::numeric_limits<std::int32_t>::max(), 1) ==
              std::numeric_limits<std::int32_t>::max());
static_assert(saturated_add(std::numeric_limits<std::int32_t>::min(), -1) ==
              std::numeric_limits<std::int32_t>::min());
static_assert(saturated_add(2, -5) == -3);

}  // namespace kvr
