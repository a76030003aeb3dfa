#include "utility/system/system_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace kvr::platform {
namespace {

// The counter is the system's monotonic clock in nanoseconds: a reading
// lies between two of the standard library's steady clock taken around it,
// however long the machine took between them.
TEST(MonotonicClock, NeverGoesBackAndCountsNanoseconds) {
    using std::chrono::nanoseconds;
    using std::chrono::steady_clock;
    const auto nanoseconds_now = [] {
        return std::chrono::duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    };
    EXPECT_EQ(monotonic_frequency, 1'000'000'000);
    std::int64_t last = monotonic_count();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t before = nanoseconds_now();
        const std::int64_t reading = monotonic_count();
        const std::int64_t after = nanoseconds_now();
        EXPECT_LE(before, reading);
        EXPECT_LE(reading, after);
        EXPECT_GE(reading, last);
        last = reading;
    }
}

}  // namespace
}  // namespace kvr::platform
