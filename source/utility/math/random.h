// The engine's one random generator, shared by every component that draws
// random numbers (the Math library's "rand" and random directions, the
// expression language's "rnd").
//
// A linear congruential generator with a 32-bit state: each draw sets
// state = state * 214013 + 2531011 (modulo 2^32) and answers bits 16 to 30
// of the new state, 0 to 32767. The state starts at 1 until someone seeds
// it, so an unseeded program draws 41, 18467, 6334, 26500, ... every run.
//
// Threads: each thread has its own state (starting at 1); the scripts and
// the data formulas all draw on the main thread, so they share one.
#pragma once

#include <cstdint>

namespace kvr {

inline constexpr std::int32_t random_max = 32767;

// Sets the calling thread's state.
void random_seed(std::uint32_t seed);
// The next draw of the calling thread, 0 to random_max.
std::int32_t random_draw();

}  // namespace kvr
