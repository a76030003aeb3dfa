#include "scene/box_overlap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace culling_manager {
namespace {

struct Record {
    SweepBox box;
};

Record box(float x0, float y0, float z0, float x1, float y1, float z1) { return {{{x1, y1, z1}, {x0, y0, z0}}}; }
Record unit_at(float x, float y, float z) { return box(x, y, z, x + 1, y + 1, z + 1); }

std::vector<BoxPair> sorted(std::vector<BoxPair> pairs) {
    std::sort(pairs.begin(), pairs.end(),
              [](const BoxPair& a, const BoxPair& b) { return a.query != b.query ? a.query < b.query : a.box < b.box; });
    return pairs;
}

TEST(RankSorter, RanksFloatKeysNegativesFirst) {
    struct Case {
        const char* name;
        std::vector<float> keys;
        std::vector<std::uint32_t> ranks;
    };
    const std::vector<Case> cases = {
        {"mixed signs", {-5.0f, 3.0f, -0.5f, 0.0f}, {0, 2, 3, 1}},
        {"equal positives keep index order", {2.0f, 1.0f, 2.0f}, {1, 0, 2}},
        {"equal negatives come reversed", {-1.0f, 4.0f, -1.0f}, {2, 0, 1}},
        {"large magnitudes", {1e30f, -1e30f, 1e-30f, -1e-30f}, {1, 3, 2, 0}},
        {"empty", {}, {}},
    };
    RankSorter sorter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ranks = sorter.sort(c.keys);
        EXPECT_EQ(std::vector<std::uint32_t>(ranks.begin(), ranks.end()), c.ranks);
    }
}

TEST(RankSorter, AgreesWithAComparisonSortOnRandomKeys) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-1e4f, 1e4f);
    std::vector<float> keys(5000);
    for (float& key : keys) key = spread(random);
    RankSorter sorter;
    const auto ranks = sorter.sort(keys);
    ASSERT_EQ(ranks.size(), keys.size());
    for (std::size_t i = 1; i < ranks.size(); ++i) EXPECT_LE(keys[ranks[i - 1]], keys[ranks[i]]) << i;
}

TEST(BoxPairFinder, ReportsOverlapsAcrossTheSidesOnly) {
    struct Case {
        const char* name;
        std::vector<Record> queries;
        std::vector<Record> boxes;
        std::vector<BoxPair> pairs;
    };
    const std::vector<Case> cases = {
        {"touching on x is a pair", {unit_at(0, 0, 0)}, {unit_at(1, 0.5f, 0.5f)}, {{0, 0}}},
        {"touching on y is none", {unit_at(0, 0, 0)}, {unit_at(0.5f, 1, 0)}, {}},
        {"touching on z is none", {unit_at(0, 0, 0)}, {unit_at(0.5f, 0, 1)}, {}},
        {"equal lower x bounds: both sweeps", {unit_at(0, 0, 0)}, {unit_at(0, 0.5f, 0.5f)}, {{0, 0}, {0, 0}}},
        {"inside on every axis: once", {box(0, 0, 0, 10, 10, 10)}, {box(1, 1, 1, 2, 2, 2)}, {{0, 0}}},
        {"boxes of one side never pair", {unit_at(0, 0, 0), unit_at(0.5f, 0, 0)}, {unit_at(50, 0, 0)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxPairFinder finder;
        std::vector<BoxPair> pairs;
        EXPECT_TRUE(finder.find_pairs(std::span<const Record>(c.queries), std::span<const Record>(c.boxes), pairs));
        EXPECT_EQ(pairs, c.pairs);
    }
    BoxPairFinder finder;
    std::vector<BoxPair> pairs;
    const std::vector<Record> one = {unit_at(0, 0, 0)};
    EXPECT_FALSE(finder.find_pairs(std::span<const Record>(), std::span<const Record>(one), pairs));
    EXPECT_FALSE(finder.find_pairs(std::span<const Record>(one), std::span<const Record>(), pairs));
    EXPECT_TRUE(pairs.empty());
}

// Both forms against a test of every pair: each overlapping pair once, twice
// when the lower x bounds are equal.
TEST(BoxPairFinder, BothFormsMatchTestingEveryPair) {
    std::mt19937 random(11);
    // Coarse coordinates, so that equal bounds and touching faces happen.
    std::uniform_int_distribution<int> at(-20, 20);
    std::uniform_int_distribution<int> size(0, 6);
    auto make = [&](std::size_t n) {
        std::vector<Record> records(n);
        for (Record& r : records) {
            const float x = static_cast<float>(at(random)), y = static_cast<float>(at(random)),
                        z = static_cast<float>(at(random));
            r = box(x, y, z, x + static_cast<float>(size(random)), y + static_cast<float>(size(random)),
                    z + static_cast<float>(size(random)));
        }
        return records;
    };
    const std::vector<Record> queries = make(300);
    const std::vector<Record> boxes = make(200);
    std::vector<BoxPair> expected;
    for (std::uint32_t q = 0; q < queries.size(); ++q) {
        for (std::uint32_t b = 0; b < boxes.size(); ++b) {
            const SweepBox& p = queries[q].box;
            const SweepBox& o = boxes[b].box;
            const bool x = o.min.x <= p.max.x && p.min.x <= o.max.x;
            const bool yz = o.max.y > p.min.y && o.min.y < p.max.y && o.max.z > p.min.z && o.min.z < p.max.z;
            if (!x || !yz) continue;
            expected.push_back({q, b});
            if (o.min.x == p.min.x) expected.push_back({q, b});
        }
    }
    ASSERT_FALSE(expected.empty());

    BoxPairFinder finder;
    std::vector<BoxPair> found;
    finder.find_pairs(std::span<const Record>(queries), std::span<const Record>(boxes), found);
    EXPECT_EQ(sorted(found), sorted(expected));

    SortedBoxSet<Record, Record> kept;
    kept.set_boxes(boxes);
    kept.set_queries(queries);
    std::vector<BoxPair> again;
    EXPECT_TRUE(kept.find_pairs(again));
    EXPECT_EQ(sorted(again), sorted(expected));
    // New queries against the boxes sorted once.
    const std::vector<Record> fewer(queries.begin(), queries.begin() + 10);
    kept.set_queries(fewer);
    again.clear();
    kept.find_pairs(again);
    std::erase_if(expected, [](const BoxPair& p) { return p.query >= 10; });
    EXPECT_EQ(sorted(again), sorted(expected));
    kept.set_queries({});
    EXPECT_FALSE(kept.find_pairs(again));
}

}  // namespace
}  // namespace culling_manager
