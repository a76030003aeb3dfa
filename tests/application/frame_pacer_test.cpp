#include "application/frame_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using Clock = FramePacer::Clock;
using std::chrono::milliseconds;

// Frames that take the given milliseconds each, at a rate: when each wait
// ended (milliseconds from the start; none for a frame that did not wait).
std::vector<long> waits_for(const std::vector<long>& frames, double rate) {
    const Clock::time_point start{std::chrono::hours(1)};
    Clock::time_point now = start;
    std::vector<long> waits;
    FramePacer pacer(
        [&] { return now; },
        [&](Clock::time_point until) {
            EXPECT_GT(until, now);
            now = until;
            waits.push_back(static_cast<long>(std::chrono::duration_cast<milliseconds>(now - start).count()));
        });
    for (const long frame : frames) {
        now += milliseconds(frame);
        pacer.frame_ended(rate);
    }
    return waits;
}

TEST(FramePacer, KeepsToItsScheduleAndStartsAfreshWhenFarBehind) {
    const struct {
        const char* what;
        std::vector<long> frames;
        double rate;
        std::vector<long> waits;
    } cases[] = {
        {"quick frames keep the rate", {0, 5, 19}, 50, {20, 40, 60}},
        // A frame late by less than a frame: the next is due on the schedule.
        {"a little late", {0, 30, 0}, 50, {20, 60}},
        // Late by more than a frame: no burst of frames to catch up.
        {"far behind", {0, 100, 0}, 50, {20, 140}},
        {"no rate", {0, 0, 0}, 0, {}},
        {"not a number", {0, 0}, std::nan(""), {}},
        // Below a frame a second, a second a frame.
        {"slowest", {0, 0}, 0.001, {1000, 2000}},
    };
    for (const auto& c : cases) EXPECT_EQ(waits_for(c.frames, c.rate), c.waits) << c.what;
}

}  // namespace
