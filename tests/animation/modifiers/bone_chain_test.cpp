// Bone chains over scene objects, and snapshots of a unit's pose.
#include "animation/modifiers/bone_chain.h"

#include <gtest/gtest.h>

#include "animation/modifiers/modifier_test_support.h"
#include "animation/snapshot_animation.h"
#include "application/start_up.h"
#include "support/started_up.h"

namespace animation {
namespace {

using test::degree;
using test::expect_near;

struct BoneChainTest : kvr::test::StartedUp<kvr::StartUpLibrary::scene>, ::testing::Test {
    BoneChainTest() {
        // A level node above the unit's root; the unit's bones below it.
        skeleton.add("level", "", {1000, 0, 0});
        skeleton.add("root", "level", {0, 0, 0});
        skeleton.add("pelvis", "root", {0, 0, 90});
        skeleton.add("spine", "pelvis", {0, 0, 20});
        skeleton.add("hand", "spine", {30, 0, 0});
        skeleton.update();
        test::read_set(set, "<bone name='pelvis' root='true'/><bone name='hand'/><bone name='head'/>");
        for (const char* name : {"root", "pelvis", "spine", "hand"})
            owner.objects[idstring(name)] = skeleton.find(name);
    }
    test::Skeleton skeleton;
    AnimatableSet set;
    test::FakeOwner owner;
};

TEST_F(BoneChainTest, AChainRunsUpToTheUnitsTopmostObject) {
    const BoneChain chain(&owner, skeleton.find("hand"), set);
    ASSERT_EQ(chain.size(), 4) << "root, pelvis, spine, hand: the level node is not the unit's";
    EXPECT_EQ(chain.bone(0).object, skeleton.find("root"));
    EXPECT_EQ(chain.bone(chain.end()).object, skeleton.find("hand"));
    EXPECT_EQ(chain.bone_of_channel(0), 1) << "pelvis";
    EXPECT_EQ(chain.bone_of_channel(1), 3) << "hand";
    EXPECT_EQ(chain.bone_of_channel(2), -1) << "the head is not in the chain";
    EXPECT_TRUE(chain.animated());

    EXPECT_EQ(BoneChain(nullptr, skeleton.find("hand"), set).size(), 5) << "without a unit: up to the level";
    EXPECT_TRUE(BoneChain(&owner, nullptr, set).empty());

    // A different object under the unit's name stops the walk.
    kvr::Object3D stranger;
    stranger.set_name(idstring("spine"));
    owner.objects[idstring("spine")] = &stranger;
    EXPECT_EQ(BoneChain(&owner, skeleton.find("hand"), set).size(), 1);

    // The root alone: its world is its local times its parent's world.
    BoneChain root(&owner, skeleton.find("root"), set);
    ASSERT_EQ(root.size(), 1);
    root.bone(0).local.m[3][2] = 5.0f;
    root.update_worlds();
    expect_near(translation(root.world(0)), {1000, 0, 5});
    EXPECT_FALSE(root.animated());
}

TEST_F(BoneChainTest, ThePassesTakeThePoseAndGiveBackTheLocals) {
    BoneChain chain(&owner, skeleton.find("hand"), set);
    Pose pose(3);
    pose[0].position = {0, 0, 50};
    pose[0].rotation = kvr::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f);
    pose[0].set = true;
    pose[1].position = {99, 99, 99};  // not set: the hand keeps its object's local
    chain.read_pose(pose);
    chain.update_worlds();
    expect_near(translation(chain.world(1)), {1000, 0, 50});
    expect_near(translation(chain.world(3)), {1000, 30, 70}, 1e-3f, "the pelvis turned the arm");

    // Edited world matrices derive locals; with no edits they round-trip.
    const kvr::Matrix4 spine_local = chain.bone(2).local;
    chain.world(3).m[3][2] += 10.0f;
    chain.update_locals();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(chain.bone(2).local.m[r][c], spine_local.m[r][c], 1e-4f);
    }
    expect_near(translation(chain.bone(3).local), {30, 0, 10});
    chain.write_pose(3, pose, true);
    EXPECT_TRUE(pose[1].set);
    expect_near(pose[1].position, {30, 0, 10});

    // A second forward pass without new input changes nothing.
    chain.read_pose(pose);
    chain.update_worlds();
    chain.world(3).m[3][0] = -1.0f;
    chain.update_worlds();
    EXPECT_EQ(chain.world(3).m[3][0], -1.0f);
}

TEST_F(BoneChainTest, ASnapshotHoldsTheUnitsObjectsInItsFrame) {
    owner.unit_position = {1000, 0, 0};
    SnapshotAnimation snapshot;
    ASSERT_TRUE(owner.capture_snapshot(snapshot, set));
    EXPECT_EQ(snapshot.animatable_set(), &set);
    expect_near(translation(snapshot.root()), {1000, 0, 0});
    ASSERT_EQ(snapshot.positions().size(), 3u);
    expect_near(snapshot.positions()[0], {0, 0, 90}, 1e-3f, "the pelvis is held in the unit's frame");
    expect_near(snapshot.positions()[1], {30, 0, 0}, 1e-3f, "the hand relative to its parent");
    expect_near(snapshot.positions()[2], {0, 0, 0}, 1e-3f, "no head: zero");
    EXPECT_FLOAT_EQ(snapshot.rotations()[2].w, 1.0f) << "and the identity";
}

}  // namespace
}  // namespace animation
