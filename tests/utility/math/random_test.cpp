#include "utility/math/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kvr {
namespace {

std::vector<std::int32_t> draws(int n) {
    std::vector<std::int32_t> values;
    for (int i = 0; i < n; ++i) values.push_back(random_draw());
    return values;
}

TEST(Random, SeedOneGivesTheKnownSequence) {
    random_seed(1);
    EXPECT_EQ(draws(5), (std::vector<std::int32_t>{41, 18467, 6334, 26500, 19169}));
    random_seed(12345);
    const std::vector<std::int32_t> first = draws(100);
    random_seed(12345);
    EXPECT_EQ(draws(100), first);
    for (std::int32_t value : first) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, random_max);
    }
}

TEST(Random, EachThreadStartsUnseededAndKeepsItsOwnState) {
    random_seed(777);
    std::vector<std::int32_t> other;
    std::thread([&] { other = draws(2); }).join();
    EXPECT_EQ(other, (std::vector<std::int32_t>{41, 18467}));
    random_seed(777);
    const std::int32_t mine = random_draw();
    random_seed(777);
    std::thread([] { random_seed(5); }).join();
    EXPECT_EQ(random_draw(), mine);
}

}  // namespace
}  // namespace kvr
