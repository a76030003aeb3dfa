#include "utility/system/system_clock.h"

#include <time.h>

namespace kvr::platform {

std::int64_t monotonic_count() {
    timespec now{};
    // CLOCK_MONOTONIC cannot fail for a valid timespec pointer.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * monotonic_frequency + now.tv_nsec;
}

}  // namespace kvr::platform
