#include "utility/text/name_pattern.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kvr::test {
namespace {

using script::idstring;

TEST(NamePattern, TrailingStarSelectsByPrefixInIdOrderAndAnythingElseExactly) {
    // Interned in this order, so the ids ascend door_b, door, door_a.
    const idstring door_b("np_door_b");
    const idstring door("np_door");
    const idstring door_a("np_door_a");
    const std::map<idstring, int> table{{door_b, 2}, {door, 0}, {door_a, 1}, {idstring("np_a*b"), 7}};
    struct Case {
        const char* name;
        std::vector<int> selected;
    };
    const Case cases[] = {
        {"np_door_*", {2, 1}},       // by id, not alphabetically
        {"np_door", {0}},            // no pattern without '*'
        {"np_a*b", {7}},             // a '*' inside is no pattern
        {"np_door_a_longer*", {}},   // a key shorter than the prefix never matches
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<int> out;
        collect_by_name_pattern(table, idstring(c.name), out);
        EXPECT_EQ(out, c.selected) << c.name;
    }
    std::vector<int> all{-1};
    collect_by_name_pattern(table, idstring("*"), all);
    EXPECT_EQ(all.size(), 5u) << "appends, and '*' selects every entry";
}

}  // namespace
}  // namespace kvr::test
