#include "utility/system/system_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kvr::platform {
namespace {

TEST(MonotonicClock, NeverGoesBackAndCountsNanoseconds) {
    const std::int64_t first = monotonic_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t second = monotonic_count();
    EXPECT_GE(second - first, 20'000'000);
    EXPECT_LT(second - first, 20 * monotonic_frequency);
}

}  // namespace
}  // namespace kvr::platform
