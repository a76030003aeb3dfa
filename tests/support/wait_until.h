// Waiting for what another thread, process or the system brings about (a
// read handed over, a datagram arrived, a window shown): `done` is asked
// again, a millisecond apart, until it holds or the deadline passes. The
// deadline is generous, since a loaded machine may take seconds for what an
// idle one does at once; a test asserts what happened, never how soon.
#pragma once

#include <chrono>
#include <thread>

namespace kvr::test {

inline constexpr std::chrono::seconds wait_deadline{60};

// Whether `done` came to hold within the deadline.
template <typename Done>
bool wait_until(Done&& done, std::chrono::milliseconds deadline = wait_deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kvr::test
