#include "utility/text/near_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(NearName, SuggestsOnlySlipsOfTheName) {
    const std::vector<std::string_view> members = {"local_pos", "fov",    "far_range",
                                                   "init",      "update", "model"};
    struct Case {
        std::string_view typed;
        std::string near;
    };
    const Case cases[] = {
        {"fovv", "fov"},             // one added
        {"inti", "init"},            // two swapped
        {"modle", "model"},          // two swapped
        {"updat", "update"},         // one missing
        {"UPDATE", "update"},        // case alone
        {"far_rnage", "far_range"},  // swapped, longer name
        {"locl_ps", "local_pos"},    // two missing
        {"fx", ""},                  // too far for a short name
        {"render", ""},              // nothing near
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kvr::nearest_name(c.typed, members), c.near) << c.typed;
    EXPECT_EQ(kvr::did_you_mean("fovv", members), " (did you mean fov?)");
    EXPECT_EQ(kvr::did_you_mean("render", members), "");
}

TEST(NearName, CountsEditsWithSwaps) {
    EXPECT_EQ(kvr::name_distance("abc", "abc"), 0u);
    EXPECT_EQ(kvr::name_distance("abc", "acb"), 1u);
    EXPECT_EQ(kvr::name_distance("", "abc"), 3u);
    EXPECT_EQ(kvr::name_distance("kitten", "sitting"), 3u);
}

}  // namespace
