#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

#include "script/language/id_map.h"

namespace kvr::script {
namespace {

idstring id(std::int32_t n) { return idstring::from_id(n); }

using MapRun = IdMap<int>::Run;
std::vector<std::array<std::int32_t, 3>> runs_of(const IdMap<int>& map) {
    std::vector<std::array<std::int32_t, 3>> out;
    for (const MapRun& run : map.runs()) out.push_back({run.first_id, run.first_position, run.length});
    return out;
}

TEST(IdMap, UpToNineEntriesAreScannedInInsertionOrder) {
    IdMap<int> map;
    EXPECT_EQ(map.find(id(5)), -1);
    for (std::int32_t n : {50, 10, 40, 10, 30, 20, 60, 70, 80})
        map.insert(id(n), n * 10 + static_cast<int>(map.size()));
    EXPECT_EQ(map.find(id(40)), 2);
    EXPECT_EQ(map.find(id(10)), 1);  // the first of two
    EXPECT_EQ(map.value(id(10), -1), 101);
    EXPECT_EQ(map.find(id(11)), -1);
    EXPECT_FALSE(map.sorted());
    EXPECT_TRUE(map.runs().empty());

    map.insert(id(90), 0);  // the tenth entry: the next search sorts
    EXPECT_FALSE(map.sorted());
    EXPECT_EQ(map.entry(map.find(id(40))).value, 402);
    EXPECT_TRUE(map.sorted());
    EXPECT_EQ(map.entry(0).id, 10);
}

TEST(IdMap, SortedEntriesFormRunsOfConsecutiveIds) {
    IdMap<int> map;
    for (std::int32_t n : {201, 304, 100, 300, 102, 200, 301, 101, 303, 302}) map.insert(id(n), n);
    EXPECT_EQ(map.find(id(201)), 4);
    EXPECT_EQ(runs_of(map),
              (std::vector<std::array<std::int32_t, 3>>{{100, 0, 3}, {200, 3, 2}, {300, 5, 5}}));
    for (std::int32_t n : {99, 103, 199, 202, 299, 305}) EXPECT_FALSE(map.contains(id(n))) << n;
    EXPECT_EQ(map.value(id(302), -1), 302);
    EXPECT_EQ(map.value(id(103), -1), -1);

    map.insert(id(103), 103);  // joins the first run after the next sort
    EXPECT_FALSE(map.sorted());
    EXPECT_EQ(map.find(id(103)), 3);
    EXPECT_EQ(runs_of(map).front(), (std::array<std::int32_t, 3>{100, 0, 4}));
}

TEST(IdMap, ManyRunsAgreeWithAnOrderedMap) {
    std::mt19937 random(12345);
    IdMap<int> map;
    std::map<std::int32_t, int> oracle;
    std::int32_t next = 1;
    for (int run = 0; run < 200; ++run) {
        next += static_cast<std::int32_t>(random() % 5) + 1;  // a gap
        const int length = static_cast<int>(random() % 4) + 1;
        for (int i = 0; i < length; ++i, ++next) oracle.emplace(next, next * 3);
    }
    std::vector<std::pair<std::int32_t, int>> shuffled(oracle.begin(), oracle.end());
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (const auto& [key, value] : shuffled) map.insert(id(key), value);

    for (std::int32_t key = 0; key <= next + 2; ++key) {
        const auto expected = oracle.find(key);
        const int found = map.value(id(key), -1);
        ASSERT_EQ(found, expected == oracle.end() ? -1 : expected->second) << key;
    }
    EXPECT_GT(map.runs().size(), 100u);
}

}  // namespace
}  // namespace kvr::script
