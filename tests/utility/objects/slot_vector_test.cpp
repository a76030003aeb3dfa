// Ids that stay valid while others come and go, and the dense map over them.
#include "utility/objects/slot_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvr {
namespace {

TEST(SlotVector, ReusesTheIdReleasedLastFirstAndWalksTheSlotsInUse) {
    SlotVector<std::int32_t> slots;
    EXPECT_EQ(slots.add(10), 0);
    EXPECT_EQ(slots.add(11), 1);
    EXPECT_EQ(slots.add(12), 2);
    slots.release(1);
    slots.release(0);
    EXPECT_EQ(slots.size(), 1);
    for (const std::int32_t id : {-1, 0, 1, 3}) EXPECT_FALSE(slots.contains(id)) << id;
    std::vector<std::int32_t> walked;
    slots.for_each([&](std::int32_t id, std::int32_t value) { walked.push_back(id * 100 + value); });
    EXPECT_EQ(walked, (std::vector<std::int32_t>{212}));
    EXPECT_EQ(slots.add(20), 0);
    EXPECT_EQ(slots.add(21), 1);
    EXPECT_EQ(slots[1], 21);
    EXPECT_EQ(slots.slot_count(), 3);
    slots.clear();
    EXPECT_EQ(slots.add(30), 0);
}

struct Record {
    std::int32_t id = -1;
    std::string name;
};

TEST(SlotMap, KeepsRecordsDenseAndEveryIdOnItsRecord) {
    SlotMap<Record, &Record::id> map;
    for (const char* name : {"a", "b", "c", "d"}) map.add({-1, name});
    map.remove(1);  // "d" moves into its place
    map.remove(1);  // twice: nothing
    map.remove(7);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.records()[1].name, "d");
    for (const auto& [id, name] : {std::pair{0, "a"}, std::pair{2, "c"}, std::pair{3, "d"}}) {
        ASSERT_TRUE(map.contains(id));
        EXPECT_EQ(map.get(id).name, name);
        EXPECT_EQ(map.get(id).id, id);
    }
    map.remove(3);  // the last record: nothing moves
    EXPECT_EQ(map.records().back().name, "c");
    EXPECT_EQ(map.add({-1, "e"}), 3) << "the id freed last comes back first";
    EXPECT_EQ(map.get(3).name, "e");
    map.clear();
    EXPECT_EQ(map.add({-1, "f"}), 0);
}

// Any order of adds and removes, ids reused out of order: every id still
// finds its own record, and the records stay dense.
TEST(SlotMap, EveryIdFindsItsRecordAfterAnyOrderOfAddsAndRemoves) {
    SlotMap<Record, &Record::id> map;
    std::map<std::int32_t, std::string> expected;
    std::uint32_t state = 7102;
    const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int step = 0; step < 2000; ++step) {
        if (expected.empty() || next() % 3 != 0) {
            const std::string name = std::to_string(step);
            const std::int32_t id = map.add({-1, name});
            ASSERT_FALSE(expected.contains(id)) << "id " << id << " handed out twice";
            expected[id] = name;
        } else {
            auto it = expected.begin();
            std::advance(it, static_cast<long>(next() % expected.size()));
            map.remove(it->first);
            expected.erase(it);
        }
        ASSERT_EQ(map.size(), expected.size()) << "step " << step;
    }
    for (const auto& [id, name] : expected) {
        ASSERT_TRUE(map.contains(id));
        EXPECT_EQ(map.get(id).name, name);
        EXPECT_EQ(map.get(id).id, id);
    }
    for (const Record& record : map.records()) EXPECT_EQ(expected.at(record.id), record.name);
}

}  // namespace
}  // namespace kvr
