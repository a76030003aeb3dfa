// The bodies whose deactivation setting is changed for a limited time: the
// water action keeps a floating body from falling asleep
// (Body::keep_active) until a deadline in seconds of the game timer. The
// World ticks the table once per update while it has a physics world; at
// every 15th tick the bodies past their deadline may fall asleep again and
// leave it. A body leaves it too when the body goes (its destructor).
//
// One table for the process, made on first use and never destroyed; it
// holds no ownership. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvr {

class Body;

class TimedDeactivationTable {
public:
    // Ticks between two scans for passed deadlines.
    static constexpr std::int32_t expiry_period = 15;

    static TimedDeactivationTable& instance();

    // The body never sleeps until the deadline; a body already in the table
    // takes the new deadline.
    void enter(Body& body, float deadline);
    // Takes the body out and leaves its setting as it is.
    void remove(Body& body);
    // One World update: every expiry_period-th call expires.
    void tick();
    // Every body whose deadline is earlier than now() may sleep again and
    // leaves the table.
    void expire();

    bool contains(const Body& body) const;
    std::size_t size() const { return bodies_.size(); }
    // The game timer's time, which deadlines count in.
    static float now();

private:
    TimedDeactivationTable() = default;
    // The last body takes the freed place.
    void take_out(std::int32_t slot);

    // Each body keeps its deadline and its place here, since floating
    // bodies renew their time every step.
    std::vector<Body*> bodies_;
    std::int32_t calls_ = 0;
};

}  // namespace kvr
