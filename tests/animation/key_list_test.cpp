#include "animation/key_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/record_bytes.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using test::archive_over;
using test::RecordBytes;

struct Segment {
    bool found = false;
    float a = -1.0f;
    float b = -1.0f;
    float fraction = -1.0f;
    float span = -1.0f;
};

Segment segment(const KeyList<float>& keys, float t) {
    Segment s;
    s.found = keys.segment_at(t, s.a, s.b, &s.fraction, &s.span);
    return s;
}

TEST(KeyList, SegmentsAroundATime) {
    KeyList<float> keys;
    keys.set_key(2.0f, 20.0f);
    keys.set_key(1.0f, 10.0f);  // out of order on purpose: kept sorted
    keys.set_key(4.0f, 40.0f);

    struct Case {
        const char* what;
        float t;
        float a, b, fraction, span;
    };
    const Case cases[] = {
        {"before the first key", 0.0f, 10, 10, 0, 0},
        {"on the first key", 1.0f, 10, 10, 0, 0},
        {"between", 1.5f, 10, 20, 0.5f, 1},
        {"on a middle key", 2.0f, 10, 20, 1, 1},
        {"between, wide", 3.0f, 20, 40, 0.5f, 2},
        {"on the last key", 4.0f, 20, 40, 1, 2},
        {"after the last key", 9.0f, 40, 40, 0, 0},
        {"back before the cached segment", 1.25f, 10, 20, 0.25f, 1},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 10, 10, 0, 0},
    };
    for (const Case& c : cases) {
        const Segment s = segment(keys, c.t);
        EXPECT_TRUE(s.found) << c.what;
        EXPECT_FLOAT_EQ(s.a, c.a) << c.what;
        EXPECT_FLOAT_EQ(s.b, c.b) << c.what;
        EXPECT_FLOAT_EQ(s.fraction, c.fraction) << c.what;
        EXPECT_FLOAT_EQ(s.span, c.span) << c.what;
    }
    EXPECT_FLOAT_EQ(keys.start_time(), 1.0f);
    EXPECT_FLOAT_EQ(keys.end_time(), 4.0f);
}

TEST(KeyList, EmptySingleAndReplacedKeys) {
    KeyList<float> keys;
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(segment(keys, 1.0f).found);
    EXPECT_FLOAT_EQ(segment(keys, 1.0f).a, -1.0f) << "nothing written";

    keys.set_key(3.0f, 7.0f);
    EXPECT_FALSE(keys.empty());
    for (const float t : {-5.0f, 3.0f, 100.0f}) EXPECT_FLOAT_EQ(segment(keys, t).b, 7.0f) << t;
    EXPECT_FLOAT_EQ(keys.start_time(), 3.0f);
    EXPECT_FLOAT_EQ(keys.end_time(), 3.0f);

    keys.set_key(3.0f, 8.0f);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_FLOAT_EQ(segment(keys, 3.0f).a, 8.0f);

    keys.set_key(std::numeric_limits<float>::quiet_NaN(), 1.0f);
    EXPECT_EQ(keys.size(), 1u) << "a NaN time orders with nothing";
}

// A key added after a lookup replaces the cached segment's answer.
TEST(KeyList, AddingKeysLeavesNoStaleSegment) {
    KeyList<float> keys;
    keys.set_key(0.0f, 0.0f);
    keys.set_key(10.0f, 10.0f);
    EXPECT_FLOAT_EQ(segment(keys, 5.0f).b, 10.0f);
    keys.set_key(6.0f, 100.0f);
    const Segment s = segment(keys, 5.0f);
    EXPECT_FLOAT_EQ(s.b, 100.0f);
    EXPECT_FLOAT_EQ(s.span, 6.0f);
}

TEST(KeyList, CyclingWrapsTimesIntoTheKeyedRange) {
    KeyList<float> keys;
    keys.set_cycle(true);
    keys.set_key(0.0f, 1.0f);
    keys.set_key(1.0f, 3.0f);
    for (const float t : {0.5f, 1.5f, -0.5f, 7.5f}) {
        const Segment s = segment(keys, t);
        EXPECT_FLOAT_EQ(s.fraction, 0.5f) << t;
        EXPECT_FLOAT_EQ(s.a, 1.0f) << t;
    }

    KeyList<float> short_range;
    short_range.set_cycle(true);
    short_range.set_key(2.0f, 5.0f);
    short_range.set_key(2.000001f, 6.0f);
    EXPECT_FLOAT_EQ(segment(short_range, 9.0f).a, 5.0f) << "a range of 1e-5 or less wraps to the first key";
}

// One list asked at times moving forward (and wrapping) answers as a fresh
// list asked once at each time.
TEST(KeyList, TheCachedSegmentNeverChangesAResult) {
    const auto build = [](bool cycle) {
        KeyList<float> keys;
        keys.set_cycle(cycle);
        for (const auto& [t, v] : {std::pair{0.0f, 1.0f}, {0.5f, 4.0f}, {1.3f, -2.0f}, {2.0f, 8.0f}})
            keys.set_key(t, v);
        return keys;
    };
    const auto blend = [](const KeyList<float>& keys, float t) {
        const Segment s = segment(keys, t);
        return (1.0f - s.fraction) * s.a + s.fraction * s.b;
    };
    for (const bool cycle : {false, true}) {
        const KeyList<float> moving = build(cycle);
        for (int step = 0; step < 200; ++step) {
            const float t = -3.0f + 0.07f * static_cast<float>(step);
            EXPECT_FLOAT_EQ(blend(moving, t), blend(build(cycle), t)) << "cycle " << cycle << " at " << t;
        }
    }
}

// A stored end after the last key: a cycling list blends from the last key
// back to the first over the rest of the range.
TEST(KeyList, CyclingPastTheLastKeyBlendsBackToTheFirst) {
    const std::string record = RecordBytes().u32(2).f32(2.0f).f32(0.0f).u32(2).f32(0.0f, 1.0f, 1.0f, 3.0f);
    Archive archive = archive_over(record);
    KeyList<float> keys;
    keys.load(archive, "looped");
    EXPECT_TRUE(keys.cycle());
    const Segment s = segment(keys, 1.5f);
    EXPECT_FLOAT_EQ(s.a, 3.0f);
    EXPECT_FLOAT_EQ(s.b, 1.0f);
    EXPECT_FLOAT_EQ(s.span, 1.0f);
    EXPECT_FLOAT_EQ(s.fraction, 0.5f);
}

// The segment from the last key back to the first ends one range past the
// first key's time only when that key is at or before the stored start;
// otherwise it ends at the stored end. And a stored empty flag gives no value
// even over stored keys.
TEST(KeyList, TheLoopingSegmentEndsByTheStoredStartAndEnd) {
    struct Case {
        float start;
        float end;
        std::uint32_t flags;
        bool found;
        float span;
    };
    for (const Case c : {Case{0.5f, 2.0f, 2, true, 1.5f}, Case{-1.0f, 2.0f, 2, true, 1.0f},
                         Case{0.0f, 2.0f, 3, false, -1.0f}}) {
        Archive archive = archive_over(
            RecordBytes().u32(c.flags).f32(c.end).f32(c.start).u32(2).f32(0.0f, 1.0f, 1.0f, 3.0f));
        KeyList<float> keys;
        keys.load(archive, "looped");
        const Segment s = segment(keys, 1.5f);
        EXPECT_EQ(s.found, c.found) << c.start;
        EXPECT_FLOAT_EQ(s.span, c.span) << c.start;
        if (c.found) EXPECT_FLOAT_EQ(s.fraction, 0.5f / c.span) << c.start;
    }
}

TEST(KeyList, LoadRefusesCountsBeyondTheDataKeysOutOfOrderAndValuesThatAreNoNumbers) {
    KeyList<float> keys;
    keys.set_key(5.0f, 50.0f);
    const auto header = [](std::uint32_t count) {
        return RecordBytes().u32(0).f32(1.0f).f32(0.0f).u32(count);
    };

    struct Case {
        const char* what;
        std::string record;
        std::string error;
    };
    const std::string past_end = "Archive::checked_read() Attempt to read past end of archive 'anim.bin'";
    const std::string disorder = "[Controller] Keys out of time order in 'Bone01' of archive 'anim.bin'";
    const std::string not_a_number =
        "[Controller] A key value that is not a finite number in 'Bone01' of archive 'anim.bin'";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"a count far beyond the data", header(0xFFFFFFFF).f32(0.0f, 1.0f), past_end},
        {"one key short", header(3).f32(0.0f, 1.0f, 1.0f, 2.0f), past_end},
        {"a header cut short", RecordBytes().u32(0).f32(1.0f), past_end},
        {"descending", header(2).f32(1.0f, 1.0f, 0.0f, 2.0f), disorder},
        {"two keys at one time", header(2).f32(1.0f, 1.0f, 1.0f, 2.0f), disorder},
        {"a NaN time", header(2).f32(0.0f, 1.0f, nan, 2.0f), disorder},
        {"a single NaN time", header(1).f32(nan, 1.0f), disorder},
        {"an infinite first time", header(2).f32(-inf, 1.0f, 1.0f, 3.0f), disorder},
        {"an infinite last time", header(2).f32(0.0f, 1.0f, inf, 3.0f), disorder},
        {"a NaN value", header(2).f32(0.0f, 1.0f, 1.0f, nan), not_a_number},
        {"an infinite value", header(2).f32(0.0f, -inf, 1.0f, 3.0f), not_a_number},
    };
    for (const Case& c : cases) {
        Archive archive = archive_over(c.record, "anim.bin");
        std::string error = "no error";
        try {
            keys.load(archive, "Bone01");
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.what;
        ASSERT_EQ(keys.size(), 1u) << c.what << ": the list stays as it was";
        EXPECT_FLOAT_EQ(keys.start_time(), 5.0f) << c.what;
    }
}

// Keys at the ends of the float range: their distance overflows a float,
// yet every fraction stays a number between 0 and 1. A time that is not
// finite orders with nothing, as NaN does.
TEST(KeyList, KeysAtTheEndsOfTheFloatRange) {
    const float big = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    KeyList<float> keys;
    keys.set_key(-big, 1.0f);
    keys.set_key(big, 3.0f);
    for (const bool cycle : {false, true}) {
        keys.set_cycle(cycle);
        struct Case {
            float t;
            float fraction;
        };
        for (const Case c : {Case{0.0f, 0.5f}, Case{big, 1.0f}, Case{big / 2, 0.75f}, Case{-big, 0.0f}}) {
            const Segment s = segment(keys, c.t);
            EXPECT_FLOAT_EQ(s.fraction, c.fraction) << "cycle " << cycle << " at " << c.t;
        }
    }
    keys.set_key(inf, 9.0f);
    keys.set_key(-inf, 9.0f);
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_FLOAT_EQ(keys.start_time(), -big);
    EXPECT_FLOAT_EQ(keys.end_time(), big);
}

// Flags that disagree with the keys come from damaged files; the list then
// gives no value instead of reading outside its keys.
TEST(KeyList, NoKeysGiveNoValueWhateverTheFlagsSay) {
    Archive archive = archive_over(RecordBytes().u32(0).f32(3.0f).f32(1.0f).u32(0), "anim.bin");
    KeyList<float> keys;
    keys.load(archive, "");
    EXPECT_FALSE(keys.empty());
    EXPECT_FALSE(segment(keys, 2.0f).found);
    keys.set_cycle(true);
    EXPECT_FALSE(segment(keys, 9.0f).found);
}

}  // namespace
}  // namespace kvr
