#include "application/frame_pacer.h"

#include <algorithm>
#include <thread>
#include <utility>

FramePacer::FramePacer()
    : FramePacer([] { return Clock::now(); },
                 [](Clock::time_point until) { std::this_thread::sleep_until(until); }) {}

FramePacer::FramePacer(std::function<Clock::time_point()> now,
                       std::function<void(Clock::time_point)> wait_until)
    : now_(std::move(now)), wait_until_(std::move(wait_until)) {}

void FramePacer::frame_ended(double rate) {
    if (!(rate > 0.0)) {
        scheduled_ = false;
        return;
    }
    // A frame a second at the slowest: a wait never holds up a stop request.
    const double frames = std::min(std::max(rate, 1.0), 1e6);
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frames));
    const Clock::time_point now = now_();
    next_ = scheduled_ ? next_ + period : now + period;
    scheduled_ = true;
    if (now - next_ > period) next_ = now;
    if (now < next_) wait_until_(next_);
}
