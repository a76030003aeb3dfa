#include "utility/system/high_resolution_clock.h"

#include "utility/system/system_clock.h"

namespace kvr {

HighResolutionClock::HighResolutionClock()
    : frequency(platform::monotonic_frequency), source_(&platform::monotonic_count) {
    start_count = source_();
    last_count = source_();
}

void HighResolutionClock::set_source(CounterSource source, std::int64_t counts_per_second) {
    source_ = source;
    frequency = counts_per_second;
    start_count = source_();
    last_count = start_count;
}

HighResolutionClock& work_clock() {
    static HighResolutionClock clock;
    return clock;
}

}  // namespace kvr
