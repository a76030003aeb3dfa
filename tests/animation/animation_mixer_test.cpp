// The animation mixer: fades of instances and layers, the blend within a
// layer and between layers, root motion, ids and the modifier list.
#include "animation/animation_mixer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_base.h"
#include "application/start_up.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

// Every bone stands still at one place; bones it does not move have weight 0.
class StillPose : public AnimationBase {
public:
    StillPose(const AnimatableSet& set, kvr::Vector3 place, std::vector<float> weights = {})
        : set_(&set), place_(place), weights_(std::move(weights)) {}
    const AnimatableSet* animatable_set() const override { return set_; }
    idstring name() const override { return {}; }
    void position(int, int, float, kvr::Vector3& out) const override { out = place_; }
    void rotation(int, int, float, kvr::GQuat& out) const override { out = kvr::GQuat{}; }
    float object_weight(int bone) const override {
        return weights_.empty() ? 1.0f : weights_[static_cast<std::size_t>(bone)];
    }

private:
    const AnimatableSet* set_;
    kvr::Vector3 place_;
    std::vector<float> weights_;
};

struct MixerTest : kvr::test::StartedUp<kvr::StartUpLibrary::animation>, ::testing::Test {
    MixerTest() {
        kvr::XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(R"(<animatable_set name="human">
            <bone name="root" root="true" alignment="true"/><bone name="hand"/></animatable_set>)"));
        set.read(parser.root);
        kvr::XMLParser plain;
        EXPECT_TRUE(plain.parse_memory(R"(<animatable_set name="plain"><bone name="root"/><bone name="hand"/>
            </animatable_set>)"));
        loose.read(plain.root);
    }
    AnimatableSet set;
    // Without a root bone the mixer leaves the root transform to its owner.
    AnimatableSet loose;
};

TEST_F(MixerTest, ACrossFadeSampledFrameByFrame) {
    kvr::XMLParser parser;
    ASSERT_TRUE(parser.parse_memory(R"(<animatable_set name="arm"><bone name="hand"/></animatable_set>)"));
    AnimatableSet arm;
    arm.read(parser.root);
    AnimationMixer mixer(arm);
    StillPose left(arm, {0, 0, 0});
    StillPose right(arm, {10, 0, 0});
    const int first = mixer.play(0, left, 0.0f, 1.0f);
    mixer.update(0.1f);
    EXPECT_EQ(mixer.channel_position(0).x, 0.0f);
    mixer.set_instance_weight(first, 0.0f, 0.4f);
    const int second = mixer.play(0, right, 0.4f, 1.0f);
    EXPECT_EQ(second, first + 1);
    // Smoothstep both ways: the hand crosses halfway at 0.2 s.
    const float expected[] = {1.5625f, 5.0f, 8.4375f, 10.0f};
    for (const float x : expected) {
        mixer.update(0.1f);
        EXPECT_NEAR(mixer.channel_position(0).x, x, 1e-4f);
    }
    // The faded instance ended with that last update.
    EXPECT_EQ(mixer.find_instance(first), nullptr);
    EXPECT_NE(mixer.find_instance(second), nullptr);
    EXPECT_EQ(mixer.find_instance(99), nullptr);
}

TEST_F(MixerTest, HigherLayersTakeTheirShareFirst) {
    AnimationMixer mixer(loose);
    StillPose below(loose, {0, 0, 0});
    StillPose above(loose, {10, 0, 0}, {1.0f, 0.6f});
    StillPose untouched(loose, {50, 0, 0}, {0.0f, 0.0f});
    mixer.play(0, below, 0.0f, 1.0f);
    mixer.play(1, above, 0.0f, 1.0f);
    mixer.play(2, untouched, 0.0f, 1.0f);
    mixer.update(0.0f);
    EXPECT_FLOAT_EQ(mixer.channel_position(0).x, 10.0f) << "full weight hides the lower layer";
    EXPECT_FLOAT_EQ(mixer.channel_position(1).x, 6.0f) << "0.6 above leaves 0.4 below";

    mixer.set_channel_enabled(1, false);
    mixer.update(0.0f);
    EXPECT_FALSE(mixer.pose()[1].set);
    EXPECT_TRUE(mixer.pose()[0].set);
}

TEST_F(MixerTest, ShortFadesCompleteAtOnceAndEmptyLayersGiveNothing) {
    AnimationMixer mixer(loose);
    mixer.update(0.1f);
    EXPECT_FALSE(mixer.pose()[0].set);
    StillPose pose(loose, {1, 2, 3});
    mixer.play(3, pose, 0.02f, 1.0f);
    EXPECT_EQ(mixer.layer_count(), 4);
    EXPECT_EQ(mixer.layer(3).ramp.value, 1.0f);
    EXPECT_EQ(mixer.layer(3).ramp.duration, 0.0f);
    mixer.fade_out_layer(3, 0.02f);
    EXPECT_EQ(mixer.layer(3).ramp.value, 0.0f);
    EXPECT_TRUE(mixer.has_instances());
    mixer.update(0.0f);
    EXPECT_FALSE(mixer.has_instances());
    EXPECT_EQ(mixer.layer_count(), 4) << "layers are kept";
}

// A fade time that is no number (or endless) would keep its track forever,
// one more with every state change, and blend the pose to NaN.
TEST_F(MixerTest, FadesOverTimesThatAreNotFiniteEndAtOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    AnimationMixer mixer(loose);
    StillPose here(loose, {1, 2, 3});
    StillPose there(loose, {4, 5, 6});
    for (const float time : {nan, inf}) {
        for (int change = 0; change < 4; ++change) {
            mixer.fade_out_layer(0, time);
            mixer.play(0, change % 2 == 0 ? here : there, time, 1.0f);
            mixer.update(0.1f);
        }
        EXPECT_EQ(mixer.layer(0).instances.size(), 1u) << time;
        EXPECT_EQ(mixer.layer(0).instances.front()->ramp.value, 1.0f) << time;
        EXPECT_EQ(mixer.pose()[0].position.x, 4.0f) << time;
    }
}

// Weights near the float range (a blend set's, a script's target) must blend
// as their ratio says, not overflow to a pose that is no number.
TEST_F(MixerTest, WeightsNearTheFloatRangeBlendByTheirRatio) {
    const float big = std::numeric_limits<float>::max();
    struct Case {
        float target_a, object_a, target_b, object_b, expected_x;
    };
    const Case cases[] = {
        {big, 1.0f, big, 1.0f, 5.0f},
        {1.0f, big, 1.0f, big, 5.0f},
        {big, big, big, big, 5.0f},
        {big, 1.0f, 1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        AnimationMixer mixer(loose);
        StillPose a(loose, {0, 0, 0}, {c.object_a, c.object_a});
        StillPose b(loose, {10, 0, 0}, {c.object_b, c.object_b});
        mixer.play(0, a, 0.0f, c.target_a);
        mixer.play(0, b, 0.0f, c.target_b);
        mixer.update(0.1f);
        for (int bone = 0; bone < 2; ++bone) {
            const kvr::Vector3 place = mixer.pose()[static_cast<std::size_t>(bone)].position;
            EXPECT_NEAR(place.x, c.expected_x, 1e-3f) << c.target_a << " " << c.object_a << " bone " << bone;
            EXPECT_EQ(place.y, 0.0f);
        }
    }
}

// A track's weight set from a state's expression may come out as no finite
// number (a product of large parameters): infinity is the largest weight,
// NaN none, and the pose stays a number.
TEST_F(MixerTest, TrackWeightsThatAreNotFiniteKeepThePoseANumber) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float weight;
        float expected_x;
    } cases[] = {{inf, 10.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {-inf, 0.0f}};
    for (const auto& c : cases) {
        AnimationMixer mixer(loose);
        StillPose here(loose, {0, 0, 0});
        StillPose there(loose, {10, 0, 0});
        mixer.play(0, here, 0.0f, 1.0f);
        const int strong = mixer.play(0, there, 0.0f, 1.0f);
        mixer.find_instance(strong)->weight = c.weight;
        mixer.update(0.1f);
        EXPECT_NEAR(mixer.pose()[1].position.x, c.expected_x, 1e-3f) << c.weight;
    }
}

TEST_F(MixerTest, RootMotionFollowsTheRootBoneAndMoves) {
    AnimationMixer mixer(set);
    StillPose pose(set, {5, 0, 0});
    // A new animation starts where the root transform is.
    const int id = mixer.play(0, pose, 0.0f, 1.0f);
    mixer.update(0.0f);
    EXPECT_FLOAT_EQ(mixer.channel_position(0).x, 0.0f);
    EXPECT_FLOAT_EQ(mixer.root_transform().m[3][0], 0.0f);
    mixer.translate({100, 0, 0});
    EXPECT_FLOAT_EQ(mixer.root_transform().m[3][0], 100.0f);
    EXPECT_FLOAT_EQ(mixer.pose()[0].position.x, 100.0f) << "the root bone moves";
    EXPECT_FLOAT_EQ(mixer.pose()[1].position.x, 5.0f) << "other bones do not";
    EXPECT_FLOAT_EQ(mixer.find_instance(id)->root_offset.m[3][0], 95.0f);
    mixer.update(0.0f);
    EXPECT_FLOAT_EQ(mixer.channel_position(0).x, 100.0f) << "the playing animation stays anchored";

    // A quarter turn about z around the root bone leaves it in place.
    mixer.rotate(kvr::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f));
    mixer.update(0.0f);
    EXPECT_NEAR(mixer.channel_position(0).x, 100.0f, 1e-3f);
    EXPECT_NEAR(mixer.channel_position(0).y, 0.0f, 1e-3f);
}

// A fade in runs over the share still to go; a turn of the whole animation
// comes after the root's own rotation (row vectors: root x turn), and the
// next update derives the same root from the turned instances.
TEST_F(MixerTest, FadesAndTurnsComposeInTheirOrder) {
    AnimationMixer mixer(set);
    StillPose pose(set, {5, 0, 0});
    mixer.play(0, pose, 1.0f, 1.0f);
    EXPECT_EQ(mixer.layer(0).ramp.duration, 1.0f);
    mixer.update(0.5f);
    EXPECT_FLOAT_EQ(mixer.layer(0).ramp.value, 0.5f);
    mixer.play(0, pose, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(mixer.layer(0).ramp.duration, 0.5f) << "half the way is left";
    mixer.update(1.0f);

    const kvr::GQuat tilt = kvr::GQuat::from_axis_angle({1, 0, 0}, 1.5707964f);
    const kvr::GQuat turn = kvr::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f);
    mixer.set_root_transform(kvr::Matrix4::from_rotation_translation(tilt, {1, 2, 3}));
    mixer.update(0.0f);
    mixer.rotate(turn);
    kvr::Matrix4 expected = kvr::Matrix4::multiply(tilt.to_matrix(), turn.to_matrix());
    expected.m[3][0] = 1.0f;
    expected.m[3][1] = 2.0f;
    expected.m[3][2] = 3.0f;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "turned" : "derived by the next update");
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column)
                EXPECT_NEAR(mixer.root_transform().m[row][column], expected.m[row][column], 1e-4f) << row << column;
        }
        mixer.update(0.0f);
    }
}

class CountingInstance : public ModifierInstance {
public:
    using ModifierInstance::ModifierInstance;
    void apply(Pose&) override {}
};

class PlainModifier : public Modifier {
public:
    PlainModifier() : Modifier(nullptr) {}
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance&) const override {
        return nullptr;
    }
};

TEST_F(MixerTest, AModifierIsListedOnceAndFadesOutListed) {
    AnimationMixer mixer(loose);
    PlainModifier modifier;
    CountingInstance first(modifier);
    CountingInstance again(modifier);
    mixer.register_modifier(first);
    mixer.register_modifier(again);
    EXPECT_EQ(mixer.modifiers().size(), 1u);
    EXPECT_EQ(again.weight(), 1.0f) << "faded in all the same";
    mixer.deactivate_modifier(modifier);
    EXPECT_TRUE(first.is_finished());
    EXPECT_EQ(mixer.find_modifier(modifier), &first);
    mixer.clear();
    EXPECT_EQ(mixer.find_modifier(modifier), nullptr);
}

}  // namespace
}  // namespace animation
