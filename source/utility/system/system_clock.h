// The system's monotonic clock behind a narrow interface.
//
// The engine's high-resolution clock (utility/system/high_resolution_clock.h) reads
// time through this: a counter that only moves forward, whatever happens to
// the calendar time, and the number of its counts per second. Any thread may
// call; nothing here fails.
//
// Unlike the other system interfaces this one is not installed by the
// platform: clocks are made before main (the timer manager, which static
// initialisers may use, owns one), and the standard library's steady clock
// is the system's monotonic clock already.
#pragma once

#include <cstdint>

namespace kvr::platform {

// The monotonic counter: nanoseconds since an arbitrary start.
std::int64_t monotonic_count();

// Counts per second of monotonic_count.
inline constexpr std::int64_t monotonic_frequency = 1'000'000'000;

}  // namespace kvr::platform
