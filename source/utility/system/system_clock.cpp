#include "utility/system/system_clock.h"

#include <chrono>
#include <ratio>

namespace kvr::platform {

// CLOCK_MONOTONIC in nanoseconds on Linux.
static_assert(std::chrono::steady_clock::period::den == monotonic_frequency &&
              std::chrono::steady_clock::period::num == 1);

std::int64_t monotonic_count() {
    return static_cast<std::int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace kvr::platform
