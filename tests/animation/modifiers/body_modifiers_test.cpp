// Shoulder, displacement and group modifiers, the kinds by their "type"
// words, and the animation database that keeps them.
#include "animation/modifiers/body_modifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "animation/modifiers/animation_modifiers_types.h"
#include "animation/modifiers/ground_modifiers.h"
#include "animation/modifiers/ik_modifier.h"
#include "animation/modifiers/modifier_test_support.h"
#include "animation/sets/animation_database.h"
#include "application/start_up.h"
#include "script/registry.h"
#include "support/data_tree.h"
#include "support/started_up.h"
#include "utility/files/virtual_file_system.h"

namespace animation {
namespace {

using test::degree;
using test::expect_near;

struct BodyModifiersTest : kvr::test::StartedUp<kvr::StartUpLibrary::scene>, ::testing::Test {
    BodyModifiersTest() {
        kvr::Registry::instance().run("animation_modifiers", &kvr::register_animation_modifiers_types);
        skeleton.add("root", "", {0, 0, 0});
        skeleton.add("chest", "root", {0, 0, 100});
        skeleton.add("shoulder_l", "chest", {-20, 0, 0});
        skeleton.add("shoulder_r", "chest", {20, 0, 0});
        skeleton.add("head", "chest", {0, 0, 30});
        skeleton.update();
        test::read_set(set, "<bone name='chest'/><bone name='shoulder_l' alias='left'/><bone name='shoulder_r'/>"
                            "<bone name='head'/>");
        rig = std::make_unique<test::Rig>(set, skeleton);
    }
    template <class Kind>
    std::unique_ptr<Kind> read(const std::string& text) {
        kvr::XMLParser parser;
        auto made = std::make_unique<Kind>(&set);
        made->read(test::parse(parser, text));
        return made;
    }
    // Full weight, or half with a blend_in of 1.
    static void weigh(ModifierInstance& instance, float weight) {
        instance.fade_in();
        instance.advance(weight == 1.0f ? 1.0f : 0.5f);
        EXPECT_EQ(instance.weight(), weight);
    }

    test::Skeleton skeleton;
    AnimatableSet set;
    std::unique_ptr<test::Rig> rig;
};

TEST_F(BodyModifiersTest, ShouldersTurnInPlaceByTheScaledAngle) {
    const auto shoulder =
        read<ShoulderModifier>(R"(<modifier type="shoulder" blend_in="1" bone_1="shoulder_l" bone_2="shoulder_r"/>)");
    EXPECT_EQ(shoulder->bone_1_index, 1);
    EXPECT_EQ(shoulder->bone_2_index, 2);
    ShoulderModifierInstance instance(*shoulder, *rig->instance);
    weigh(instance, 0.5f);
    instance.set_rotation(90);
    Pose pose(4);
    instance.apply(pose);
    for (const int bone : {1, 2}) {
        const PoseEntry& entry = pose[static_cast<std::size_t>(bone)];
        EXPECT_TRUE(entry.set);
        expect_near(entry.position, bone == 1 ? kvr::Vector3{-20, 0, 0} : kvr::Vector3{20, 0, 0});
        // 45 degrees about the line from the first to the second.
        EXPECT_FALSE(kvr::GQuat::differs(entry.rotation, kvr::GQuat::from_axis_angle({1, 0, 0}, 45 * degree), 1e-5f));
    }
    EXPECT_FALSE(pose[0].set);

    // Two shoulders at one place: no axis, no turn; still written.
    skeleton.find("shoulder_r")->set_local_position({-20, 0, 0});
    skeleton.update();
    ShoulderModifierInstance together(*shoulder, *rig->instance);
    weigh(together, 1.0f);
    together.set_rotation(90);
    Pose still(4);
    together.apply(still);
    EXPECT_TRUE(still[1].set);
    EXPECT_NEAR(std::fabs(still[1].rotation.w), 1.0f, 1e-6f);
}

TEST_F(BodyModifiersTest, DisplacementMovesEachBoneByItsRatio) {
    const auto displacement = read<DisplacementModifier>(R"(<modifier type="displacement">
        <bone name="chest" ratio="0.5"/><bone name="missing"/><bone name="head"/></modifier>)");
    ASSERT_EQ(displacement->bones.size(), 3u);
    EXPECT_EQ(displacement->bones[1].index, -1);
    EXPECT_EQ(displacement->bones[2].ratio, 1.0f);
    DisplacementModifierInstance instance(*displacement, *rig->instance);
    weigh(instance, 1.0f);
    Pose pose(4);
    instance.apply(pose);
    EXPECT_FALSE(pose[0].set) << "a zero vector writes nothing";

    const kvr::script::ScriptValue value = kvr::script::ScriptValue::from_object(&instance);
    kvr::script::ArgumentList arguments{kvr::script::ScriptValue::from_vector3({0, 0, 10})};
    value.get_member(idstring("set_displacement"), true).call(arguments);
    instance.apply(pose);
    ASSERT_TRUE(pose[0].set && pose[3].set);
    expect_near(pose[0].position, {0, 0, 105}, 1e-3f, "the chest moves 5 up");
    expect_near(pose[3].position, {0, 0, 35}, 1e-3f, "the head 10 in the world: 5 of its own");
    EXPECT_FALSE(pose[1].set);
}

// A script's vast displacement (or a vast ratio) that leaves the float range
// would put infinite and NaN places into the pose: it changes nothing.
TEST_F(BodyModifiersTest, ADisplacementPastTheFloatRangeLeavesThePose) {
    const auto displacement = read<DisplacementModifier>(R"(<modifier type="displacement">
        <bone name="chest" ratio="2"/><bone name="head"/></modifier>)");
    DisplacementModifierInstance instance(*displacement, *rig->instance);
    weigh(instance, 1.0f);
    const float most = std::numeric_limits<float>::max();
    for (const kvr::Vector3& vector : {kvr::Vector3{0, 0, most}, kvr::Vector3{most, -most, 0}}) {
        instance.set_displacement(vector);
        Pose pose(4);
        instance.apply(pose);
        for (const PoseEntry& entry : pose) {
            EXPECT_FALSE(entry.set);
            EXPECT_TRUE(std::isfinite(entry.position.x) && std::isfinite(entry.position.y) &&
                        std::isfinite(entry.position.z));
        }
    }
    // A large one that stays in range still moves the bones.
    instance.set_displacement({0, 0, 1e37f});
    Pose pose(4);
    instance.apply(pose);
    EXPECT_TRUE(pose[0].set && pose[3].set);
    EXPECT_FLOAT_EQ(pose[0].position.z, 2e37f);
}

TEST_F(BodyModifiersTest, AGroupSwitchesItsMembers) {
    // Groups find their members in the process's database.
    AnimationDatabase& database = AnimationDatabase::instance();
    kvr::test::DataTree data;
    kvr::VirtualFileSystem files;
    data.write("modifiers.xml", R"(<anim_def>
          <animatable_set name="body"><bone name="chest"/><bone name="shoulder_l"/><bone name="shoulder_r"/></animatable_set>
          <modifier name="twist" type="shoulder" animatable_set="body" blend_out="1" bone_1="shoulder_l"
                    bone_2="shoulder_r"/>
          <modifier name="lean" type="displacement" animatable_set="body"><bone name="chest"/></modifier>
          <modifier name="Lean" type=" displacement" animatable_set="body"/>
          <modifier name="none" animatable_set="body"/>
          <modifier name="upper" type="group" animatable_set="body"><modifier name="twist"/><modifier name="lean"/>
            <modifier name="later"/></modifier>
          <modifier name="later" type="ik" animatable_set="body"/>
          <modifier name="empty" type="group" animatable_set="body"/>
        </anim_def>)");
    files.mount_disk("/", data.root());
    testing::internal::CaptureStderr();
    database.read_definition_file("modifiers.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("modifiers.xml(9): name=\"later\" names no modifier of the set filed before the group"),
              std::string::npos)
        << said;
    const AnimatableSet* body = database.animatable_set(idstring("body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(database.modifier(body, idstring("Lean")), nullptr) << "a type word with a blank is no kind";
    EXPECT_EQ(database.modifier(body, idstring("none")), nullptr) << "no type";
    EXPECT_NE(dynamic_cast<IKModifier*>(database.modifier(body, idstring("later"))), nullptr);
    auto* group = dynamic_cast<GroupModifier*>(database.modifier(body, idstring("upper")));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->members.size(), 2u) << "a member filed after the group is not found";

    GroupModifierInstance instance(*group, *rig->instance);
    ASSERT_EQ(instance.members().size(), 2u);
    instance.fade_in();
    for (const auto& member : instance.members()) EXPECT_EQ(member->weight(), 1.0f);
    instance.fade_out();
    instance.advance(0.5f);
    EXPECT_FALSE(instance.is_finished()) << "the twist still fades out";
    instance.fade_in();
    EXPECT_GT(instance.members()[0]->weight(), 0.0f) << "members fade in from their weights, not from 0";
    instance.fade_out();
    instance.advance(1.0f);
    EXPECT_TRUE(instance.is_finished());

    GroupModifierInstance empty(*dynamic_cast<GroupModifier*>(database.modifier(body, idstring("empty"))),
                                *rig->instance);
    EXPECT_TRUE(empty.is_finished());
    database.clear();
}

// A group prepares and applies its members, and its reset touches only its
// own ramp: the members keep their weights.
TEST_F(BodyModifiersTest, AGroupAppliesItsMembersAndResetsOnlyItself) {
    const auto lean = read<DisplacementModifier>(R"(<modifier type="displacement"><bone name="chest"/></modifier>)");
    const auto group = read<GroupModifier>(R"(<modifier type="group"/>)");
    group->members.push_back(lean.get());
    GroupModifierInstance instance(*group, *rig->instance);
    ASSERT_EQ(instance.members().size(), 1u);
    auto* member = dynamic_cast<DisplacementModifierInstance*>(instance.members()[0].get());
    ASSERT_NE(member, nullptr);
    instance.fade_in();
    member->set_displacement({0, 0, 10});
    Pose pose(4);
    instance.prepare(pose);
    instance.apply(pose);
    ASSERT_TRUE(pose[0].set);
    EXPECT_NEAR(pose[0].position.z, 110.0f, 1e-3f);
    instance.reset();
    EXPECT_EQ(member->weight(), 1.0f);
}

// Definitions that name earlier ones twice over would ask for 2^n member
// instances, and long chains of groups for as deep a recursion: a member
// past either limit is left out at its line; at the limit it is kept.
TEST_F(BodyModifiersTest, GroupsAreBoundedInDepthAndInstances) {
    AnimationDatabase& database = AnimationDatabase::instance();
    kvr::test::DataTree data;
    kvr::VirtualFileSystem files;
    const auto group = [](int n, const std::string& member, int times) {
        std::string text = "<modifier name='g" + std::to_string(n) + "' type='group' animatable_set='body'>";
        for (int i = 0; i < times; ++i) text += "<modifier name='" + member + "'/>";
        return text + "</modifier>\n";
    };
    // A chain of single members: g1 holds the twist, g<n> holds g<n-1>.
    std::string chain = "<anim_def>\n<animatable_set name='body'><bone name='chest'/></animatable_set>\n"
                        "<modifier name='twist' type='shoulder' animatable_set='body'/>\n";
    for (int n = 1; n <= GroupModifier::max_depth + 1; ++n) chain += group(n, n == 1 ? "twist" : "g" + std::to_string(n - 1), 1);
    // 41 levels, each naming the one before twice.
    for (int n = 1; n <= 41; ++n) chain += group(100 + n, n == 1 ? "twist" : "g" + std::to_string(99 + n), 2);
    // A group naming itself and a later one: neither is filed yet.
    chain += "<modifier name='ring' type='group' animatable_set='body'><modifier name='ring'/>"
             "<modifier name='after'/></modifier>\n"
             "<modifier name='after' type='group' animatable_set='body'><modifier name='ring'/></modifier>\n";
    data.write("groups.xml", chain + "</anim_def>");
    files.mount_disk("/", data.root());
    testing::internal::CaptureStderr();
    database.read_definition_file("groups.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    const AnimatableSet* body = database.animatable_set(idstring("body"));
    const auto find = [&](const std::string& name) {
        return dynamic_cast<const GroupModifier*>(database.modifier(body, idstring(name)));
    };
    const GroupModifier* deepest = find("g" + std::to_string(GroupModifier::max_depth));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->members.size(), 1u);
    EXPECT_EQ(deepest->depth, GroupModifier::max_depth);
    EXPECT_TRUE(find("g" + std::to_string(GroupModifier::max_depth + 1))->members.empty());
    EXPECT_NE(said.find("groups.xml(" + std::to_string(3 + GroupModifier::max_depth + 1) + "): name=\"g" +
                        std::to_string(GroupModifier::max_depth) + "\" would nest groups deeper than 16 levels"),
              std::string::npos)
        << said;

    // 2^11 + 2^11 - 1 instances pass; the next doubling is left out.
    const GroupModifier* widest = find("g111");
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(widest->instances, 4095);
    EXPECT_EQ(find("g112")->members.size(), 1u) << "the second naming would pass 4096";
    EXPECT_NE(said.find("would make the group more than 4096 instances"), std::string::npos) << said;
    for (int n = 113; n <= 141; ++n) EXPECT_LE(find("g" + std::to_string(n))->instances, 4096);
    GroupModifierInstance instance(*find("g141"), *rig->instance);
    instance.fade_in();
    instance.advance(1.0f);

    EXPECT_TRUE(find("ring")->members.empty());
    EXPECT_EQ(find("after")->members.size(), 1u);
    const std::string ring_line = "groups.xml(" + std::to_string(3 + GroupModifier::max_depth + 1 + 41 + 1) + "): ";
    for (const char* name : {"ring", "after"}) {
        EXPECT_NE(said.find(ring_line + "name=\"" + name +
                            "\" names no modifier of the set filed before the group; it adds no member"),
                  std::string::npos)
            << name << said;
    }
    database.clear();
}

}  // namespace
}  // namespace animation
