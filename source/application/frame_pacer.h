// Paces a frame loop that nothing else holds back. A device that shows its
// frames waits for the display; the memory device (a dedicated server, a
// run without a picture) shows nothing, and its loop would spin a whole
// core doing nothing. After each frame the pacer waits until the next
// frame's time at the rate it is given. The times keep to a schedule, so
// the loop keeps the rate on average; a frame that overran by more than a
// frame's time starts the schedule afresh (no burst of frames to catch up).
// One thread.
#pragma once

#include <chrono>
#include <functional>

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // On steady_clock and this thread's sleep.
    FramePacer();
    // On a clock and a wait of the caller's (tests).
    FramePacer(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> wait_until);

    // A frame ended: waits until the next one is due at `rate` frames a
    // second (taken as 1 below 1). A rate of 0 or less (or not a number)
    // waits for nothing and drops the schedule.
    void frame_ended(double rate);

private:
    std::function<Clock::time_point()> now_;
    std::function<void(Clock::time_point)> wait_until_;
    Clock::time_point next_{};
    bool scheduled_ = false;
};
