// The engine's high-resolution clock: readings of the system's monotonic
// counter and the seconds between two readings.
//
// A plain value. The timer manager owns the clock of the global timers
// (script/timer_manager.h) and rewrites last_count once per frame; other
// parts take their own readings of it with now and seconds_between to
// measure durations, or of work_clock() to bound their work. The counter source can be replaced (tests step
// time by hand); by default it is the platform's monotonic counter.
//
// Any thread may read a clock; one that is changed (last_count, the source)
// belongs to one thread.
#pragma once

#include <cstdint>

namespace kvr {

class HighResolutionClock {
public:
    using CounterSource = std::int64_t (*)();

    // Reads frequency, then start_count, then last_count.
    HighResolutionClock();

    // A counter reading; the clock itself is not changed.
    std::int64_t now() const { return source_(); }
    // (a - b) / frequency in extended precision.
    long double seconds_between(std::int64_t a, std::int64_t b) const {
        return static_cast<long double>(a - b) / static_cast<long double>(frequency);
    }

    // Reads from source with frequency counts per second from now on, and
    // takes start_count and last_count afresh from it.
    void set_source(CounterSource source, std::int64_t counts_per_second);

    std::int64_t last_count = 0;
    std::int64_t start_count = 0;
    std::int64_t frequency = 0;

private:
    CounterSource source_;
};

// The clock that work bounded by the time it takes reads (the physics
// steps that fit a share of the frame): the system's counter unless a
// source is set. The tests stop it, so that what they check does not
// depend on how busy the machine is. Main thread only.
HighResolutionClock& work_clock();

}  // namespace kvr
