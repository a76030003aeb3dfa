#include "utility/math/random.h"

namespace kvr {
namespace {
thread_local std::uint32_t random_state = 1;
}  // namespace

void random_seed(std::uint32_t seed) { random_state = seed; }

std::int32_t random_draw() {
    random_state = random_state * 214013u + 2531011u;
    return static_cast<std::int32_t>((random_state >> 16) & 0x7fffu);
}

}  // namespace kvr
