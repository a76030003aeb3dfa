#include "animation/animatable.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/value_controllers.h"
#include "script/libraries/timer.h"
#include "support/record_bytes.h"
#include "utility/objects/clone_mapping.h"
#include "utility/objects/reference_map.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using test::archive_over;
using test::bytes_of;
using test::growable_archive;
using test::RecordBytes;

std::vector<int> channel_states(const Animatable& a) {
    std::vector<int> states;  // 1 for a controller, 0 for an empty channel
    for (int n = 0; n < a.channel_count(); ++n) states.push_back(a.controller(n) != nullptr ? 1 : 0);
    return states;
}

TEST(Animatable, KindsAndANewObject) {
    const Animatable a;
    EXPECT_EQ(a.type_id(), 1962358335u);
    for (const std::uint32_t yes : {1962358335u, 783563895u, 1673408531u}) EXPECT_TRUE(a.is_kind_of(yes));
    for (const std::uint32_t no : {0u, 2048092917u, 1572868536u}) EXPECT_FALSE(a.is_kind_of(no));
    EXPECT_EQ(a.channel_count(), 0);
    EXPECT_EQ(a.active_mask(), 0u);
    EXPECT_EQ(a.clock(), AnimationClock::default_clock());
}

TEST(Animatable, SetControllerGrowsTheChannelsAndKeepsTheMask) {
    ConstFloatController c;
    Animatable a;
    a.set_controller(4, &c);
    EXPECT_EQ(channel_states(a), (std::vector<int>{0, 0, 0, 0, 1}));
    EXPECT_EQ(a.active_mask(), 1u << 4);
    a.set_controller(4, nullptr);
    EXPECT_EQ(a.channel_count(), 5);
    EXPECT_EQ(a.active_mask(), 0u);

    // Channel 33 shares bit 1 with channel 1: emptying one keeps the other's bit.
    a.set_controller(1, &c);
    a.set_controller(33, &c);
    a.set_controller(33, nullptr);
    EXPECT_EQ(a.active_mask(), 1u << 1);
    a.set_controller(33, &c);
    a.set_controller(1, nullptr);
    EXPECT_EQ(a.active_mask(), 1u << 1);
    EXPECT_EQ(a.controller(33), &c);
    EXPECT_EQ(a.controller(34), nullptr);
    EXPECT_EQ(a.controller(-1), nullptr);
}

TEST(Animatable, CopyDropsTrailingEmptyChannelsButKeepsOne) {
    ConstFloatController c;
    Animatable source;
    source.set_name("Bone01");
    source.set_controller(0, &c);
    source.set_controller(3, &c);
    source.set_controller(3, nullptr);
    source.set_controller(2, nullptr);
    ASSERT_EQ(source.channel_count(), 4);

    AnimationClock own_clock;
    Animatable copy;
    copy.set_clock(&own_clock);
    copy.copy(source);
    EXPECT_EQ(copy.name(), script::idstring("Bone01"));
    EXPECT_EQ(channel_states(copy), (std::vector<int>{1}));
    EXPECT_EQ(copy.controller(0), &c) << "copies share the controllers";
    EXPECT_EQ(copy.active_mask(), 1u);
    EXPECT_EQ(copy.clock(), &own_clock) << "the clock is not copied";

    copy.copy(Animatable());
    EXPECT_EQ(channel_states(copy), (std::vector<int>{0}));
    EXPECT_EQ(copy.active_mask(), 0u);
}

TEST(Animatable, ChannelsOfAnotherKindOrOutOfRangeGiveNothing) {
    ConstVector3Controller position({1.0f, 2.0f, 3.0f});
    ConstFloatController multiplier(0.25f);
    Animatable a;
    a.set_controller(0, &position);
    a.set_controller(3, &multiplier);

    float f = 7.0f;
    a.evaluate_float_channel(0, &f);  // a Vector3 controller
    a.evaluate_float_channel(1, &f);  // empty
    a.evaluate_float_channel(9, &f);  // past the channels
    a.evaluate_float_channel(-1, &f);
    EXPECT_EQ(f, 7.0f);
    GQuat q(0.0f, 0.0f, 1.0f, 0.0f);
    a.evaluate_rotation_channel(0, &q);
    EXPECT_EQ(q.z, 1.0f);
    Vector3 v(9.0f, 9.0f, 9.0f);
    a.evaluate_vector3_channel(3, &v);
    EXPECT_EQ(v, Vector3(9.0f, 9.0f, 9.0f));

    a.evaluate_float_channel(3, &f);
    EXPECT_EQ(f, 0.25f);
    a.evaluate_vector3_channel(0, &v);
    EXPECT_EQ(v, Vector3(1.0f, 2.0f, 3.0f));
}

// A light-like object: position on channel 0, colour on 2 (pre-filled
// white), multiplier on 3 (pre-filled 1).
class Lamp : public Animatable {
public:
    void apply_animation() override {
        evaluate_vector3_channel(channel_number::position, &position);
        colour = {1.0f, 1.0f, 1.0f};
        evaluate_vector3_channel(channel_number::light_colour, &colour);
        multiplier = 1.0f;
        evaluate_float_channel(channel_number::light_multiplier, &multiplier);
    }
    Vector3 position;
    Vector3 colour;
    float multiplier = 0.0f;
};

TEST(Animatable, ChannelsFollowTheirClockStepByStep) {
    LinearVector3Controller path;
    path.set_key(0.0f, {0.0f, 0.0f, 0.0f});
    path.set_key(1.0f, {10.0f, 0.0f, 0.0f});
    path.set_key(2.0f, {10.0f, 20.0f, 0.0f});
    LinearFloatController dimmer;
    dimmer.set_key(0.5f, 1.0f);
    dimmer.set_key(1.5f, 0.0f);

    Timer timer;
    AnimationClock clock{&timer};
    Lamp lamp;
    lamp.set_clock(&clock);
    lamp.set_controller(channel_number::position, &path);
    lamp.set_controller(channel_number::light_multiplier, &dimmer);

    struct Step {
        float dt;
        Vector3 position;
        float multiplier;
    };
    const Step steps[] = {
        {0.0f, {0, 0, 0}, 1.0f},   {0.25f, {2.5f, 0, 0}, 1.0f}, {0.5f, {7.5f, 0, 0}, 0.75f},
        {0.5f, {10, 5, 0}, 0.25f}, {0.5f, {10, 15, 0}, 0.0f},   {5.0f, {10, 20, 0}, 0.0f},
    };
    for (const Step& step : steps) {
        timer.advance(step.dt);
        lamp.apply_animation();
        const std::string at = "at " + std::to_string(timer.time());
        EXPECT_FLOAT_EQ(lamp.position.x, step.position.x) << at;
        EXPECT_FLOAT_EQ(lamp.position.y, step.position.y) << at;
        EXPECT_FLOAT_EQ(lamp.multiplier, step.multiplier) << at;
        EXPECT_EQ(lamp.colour, Vector3(1.0f, 1.0f, 1.0f)) << at << ": an empty channel leaves the colour";
    }

    // A paused clock holds the values; a clock at double speed runs ahead.
    clock.rebase();
    clock.paused = true;
    timer.advance(1.0f);
    lamp.apply_animation();
    EXPECT_FLOAT_EQ(lamp.position.y, 20.0f);
    clock = AnimationClock{&timer, timer.time(), 0.0f, 2.0f};
    timer.advance(0.5f);
    lamp.apply_animation();
    EXPECT_FLOAT_EQ(lamp.position.x, 10.0f);
    EXPECT_FLOAT_EQ(lamp.position.y, 0.0f);
    EXPECT_FLOAT_EQ(lamp.multiplier, 0.5f);
}

TEST(Animatable, CloningSharesOrMapsTheControllers) {
    ConstFloatController shared;
    ConstFloatController cloned;
    ConstFloatController copy_of_cloned;
    Animatable a;
    a.set_controller(0, &shared);
    a.set_controller(2, &cloned);

    CloneSet set;
    set.add(&a);
    EXPECT_EQ(set.objects(), (std::vector<Clonable*>{&a, &shared, &cloned}));

    CloneMapping mapping;
    mapping.set_counterpart(&shared, &shared);
    mapping.set_counterpart(&cloned, &copy_of_cloned);
    a.set_controller(3, &shared);
    a.set_controller(3, nullptr);
    a.patch_references(mapping);
    EXPECT_EQ(a.controller(0), &shared);
    EXPECT_EQ(a.controller(2), &copy_of_cloned);
    EXPECT_EQ(a.active_mask(), 0b101u);

    ConstFloatController stranger;
    a.set_controller(1, &stranger);
    try {
        a.patch_references(mapping);
        ADD_FAILURE() << "patched";
    } catch (const ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "[Torvan:CloneMapping] Reference patching failed.");
    }
}

// Channels 0 and 1 with controllers, channel 2 empty: the count is 3 and the
// records run from the last channel to the first.
TEST(Animatable, RecordRoundTripsByteForByte) {
    ConstVector3Controller position;
    ConstFloatController fov;
    const std::string record =
        RecordBytes().text("Camera01").u32(3).u32(0).u32(0).u32(0).u32(2).u32(0).u32(0).u32(1).u32(0).u32(0);

    Animatable a;
    ReferenceMap loading;
    loading.register_ref(1, &position);
    Archive in = archive_over(record);
    a.load(in, loading);
    EXPECT_EQ(a.controller(0), &position) << "an earlier object is filled in at once";
    EXPECT_EQ(a.controller(1), nullptr) << "a later one once it is registered";
    loading.register_ref(2, &fov);
    EXPECT_EQ(a.controller(1), &fov);
    EXPECT_EQ(a.controller(2), nullptr);
    EXPECT_EQ(a.active_mask(), 3u);
    EXPECT_EQ(loading.check_unresolved(), 0u);
    EXPECT_EQ(a.name(), script::idstring("Camera01"));

    ReferenceMap saving;
    saving.id_of(&position, true);
    saving.id_of(&fov, true);
    Archive out = growable_archive();
    a.save(out, saving);
    EXPECT_EQ(bytes_of(out), record);

    // The reserved words are read and ignored.
    const std::string reserved = RecordBytes().text("").u32(1).u32(1).u32(7).u32(9);
    Animatable b;
    Archive in2 = archive_over(reserved);
    b.load(in2, loading);
    EXPECT_EQ(b.controller(0), &position);
}

TEST(Animatable, LoadingChecksTheCountAndTheKindOfEachReference) {
    Animatable not_a_controller;
    Animatable a;
    ReferenceMap references;
    references.register_ref(5, &not_a_controller);
    Archive in = archive_over(RecordBytes().text("").u32(1).u32(5).u32(0).u32(0));
    a.load(in, references);
    EXPECT_EQ(a.controller(0), nullptr) << "an object of another class is no controller";
    EXPECT_EQ(a.active_mask(), 1u) << "the bit follows the stored id";

    for (const std::uint32_t count : {2u, 0x15555556u, 0xFFFFFFFFu}) {
        Archive short_record =
            archive_over(RecordBytes().text("x").u32(count).u32(0).u32(0).u32(0), "scene.torvan");
        try {
            a.load(short_record, references);
            ADD_FAILURE() << count << " loaded";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(),
                         "Archive::checked_read() Attempt to read past end of archive 'scene.torvan'")
                << count;
        }
    }
}

TEST(Animatable, SavingAControllerOutsideTheArchiveFails) {
    ConstFloatController outside;
    Animatable a;
    a.set_controller(0, &outside);
    ReferenceMap references;
    Archive out = growable_archive();
    EXPECT_THROW(a.save(out, references), UnkownReferenceError);
}

}  // namespace
}  // namespace kvr
