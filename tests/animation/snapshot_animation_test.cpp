// The animation base's defaults and the still pose of a snapshot.
#include "animation/snapshot_animation.h"

#include <gtest/gtest.h>

#include "animation/trigger_set.h"

namespace animation {
namespace {

struct Bare final : AnimationBase {
    const AnimatableSet* animatable_set() const override { return nullptr; }
    idstring name() const override { return "bare"; }
};

TEST(AnimationBase, DefaultsGiveNothing) {
    const Bare bare;
    kvr::GQuat q{0.1f, 0.2f, 0.3f, 0.4f};
    kvr::Vector3 p{1, 2, 3};
    float f = 7.0f;
    bare.rotation(0, 1, 0.5f, q);
    bare.position(0, 0, 0.5f, p);
    bare.channel_value(0, 2, 0.5f, f);
    bare.channel_output(0, 3, 0.5f, &p);
    EXPECT_EQ(q.w, 0.4f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(f, 7.0f);
    EXPECT_EQ(bare.object_weight(3), 1.0f);
    EXPECT_EQ(bare.length(), 1.0f);
    EXPECT_EQ(bare.transform().m[3][3], 1.0f);
    EXPECT_EQ(bare.transform().m[0][0], 1.0f);
    EXPECT_FALSE(bare.has_keys());
    EXPECT_EQ(&bare.keys(), &TriggerSet::none());
}

TEST(SnapshotAnimation, AStillPoseUnderOneName) {
    SnapshotAnimation empty;
    kvr::Vector3 untouched{5, 5, 5};
    empty.position(0, 0, 0.0f, untouched);
    EXPECT_EQ(untouched.x, 5.0f) << "nothing captured";
    EXPECT_EQ(empty.animatable_set(), nullptr);

    SnapshotAnimation snapshot;
    kvr::Matrix4 root;
    root.m[3][0] = 10.0f;
    snapshot.capture(nullptr, root, {{1, 2, 3}, {4, 5, 6}}, {{0, 0, 0, 1}, {0, 1, 0, 0}});
    for (const float time : {0.0f, 3.0f, 9999.0f}) {
        kvr::Vector3 p;
        kvr::GQuat q;
        snapshot.position(1, 7, time, p);
        snapshot.rotation(1, 0, time, q);
        EXPECT_EQ(p.y, 5.0f);
        EXPECT_EQ(q.y, 1.0f);
    }
    kvr::Vector3 outside{9, 9, 9};
    snapshot.position(2, 0, 0.0f, outside);
    snapshot.position(-1, 0, 0.0f, outside);
    EXPECT_EQ(outside.x, 9.0f);
    EXPECT_EQ(snapshot.root().m[3][0], 10.0f);
    EXPECT_EQ(snapshot.name(), empty.name());
    EXPECT_EQ(snapshot.name().text(), "<snapshot>");
    EXPECT_EQ(snapshot.length(), 10000.0f);
    EXPECT_EQ(snapshot.object_weight(0), 1.0f);
    EXPECT_FALSE(snapshot.has_keys());
    EXPECT_EQ(&snapshot.keys(), &TriggerSet::none());
}

}  // namespace
}  // namespace animation
