// The system's monotonic clock behind a narrow interface.
//
// The engine's high-resolution clock (utility/system/high_resolution_clock.h) reads
// time through this: a counter that only moves forward, whatever happens to
// the calendar time, and the number of its counts per second. Any thread may
// call; nothing here fails.
//
// The engine names what it needs here; platform/system/clock.cpp implements it.
#pragma once

#include <cstdint>

namespace kvr::platform {

// The monotonic counter: nanoseconds since an arbitrary start.
std::int64_t monotonic_count();

// Counts per second of monotonic_count.
inline constexpr std::int64_t monotonic_frequency = 1'000'000'000;

}  // namespace kvr::platform
