// The IK modifier and its target sources: reaches, limits, weights,
// rotations, locked and animated targets, and the script members.
#include "animation/modifiers/ik_modifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "animation/modifiers/modifier_test_support.h"
#include "application/start_up.h"
#include "script/script_value.h"
#include "support/started_up.h"

namespace animation {
namespace {

using test::degree;
using test::expect_near;

struct IKTest : kvr::test::StartedUp<kvr::StartUpLibrary::scene>, ::testing::Test {
    IKTest() {
        // A unit with an arm along x: shoulder, elbow, hand 30 apart.
        skeleton.add("root", "", {0, 0, 0});
        skeleton.add("shoulder", "root", {0, 0, 100});
        skeleton.add("elbow", "shoulder", {30, 0, 0});
        skeleton.add("hand", "elbow", {30, 0, 0});
        skeleton.add("post", "root", {0, 50, 0});
        skeleton.update();
        test::read_set(set,
                       "<bone name='shoulder'/><bone name='elbow'/><bone name='hand' alias='grip'/>"
                       "<bone name='post'/>");
        rig = std::make_unique<test::Rig>(set, skeleton);
    }
    IKModifier& read(const std::string& text) {
        kvr::XMLParser parser;
        modifier = std::make_unique<IKModifier>(&set);
        modifier->read(test::parse(parser, text));
        return *modifier;
    }
    // An instance of the modifier read last at weight 1, 0.5 (which needs a
    // blend_in of 1: half the fade is half the weight) or 0.
    IKModifierInstance& instance(float weight = 1.0f) {
        made = std::make_unique<IKModifierInstance>(*modifier, *rig->instance);
        if (weight > 0.0f) {
            made->fade_in();
            made->advance(weight == 1.0f ? 1.0f : 0.5f);
        }
        EXPECT_EQ(made->weight(), weight);
        return *made;
    }
    // The bone's world position with the pose where it is set.
    kvr::Vector3 world(const char* name) const {
        kvr::Matrix4 m;
        for (const kvr::Object3D* node = skeleton.find(name); node != nullptr; node = node->parent()) {
            const int bone = set.index_of(node->name());
            kvr::Matrix4 local = node->local_transform();
            if (bone >= 0 && pose[static_cast<std::size_t>(bone)].set) {
                const PoseEntry& entry = pose[static_cast<std::size_t>(bone)];
                local = kvr::Matrix4::from_rotation_translation(entry.rotation, entry.position);
            }
            m = kvr::Matrix4::multiply(m, local);
        }
        return translation(m);
    }

    test::Skeleton skeleton;
    AnimatableSet set;
    std::unique_ptr<test::Rig> rig;
    std::unique_ptr<IKModifier> modifier;
    std::unique_ptr<IKModifierInstance> made;
    Pose pose = Pose(4);
};

TEST_F(IKTest, ReadingTheDefinition) {
    const IKModifier& ik = read(R"(<modifier name="reach" type="ik" iterations="3" blend_in="0.2">
        <target name="hand"/><target/>
        <bone name="shoulder" rotate="1" max_rotate="30"/><bone name="grip" translate="0.5" max_translate="9"/>
        <bone rotate="1"/>
        <position type="script"/><position type="lock" relative="post" offset="1 2 3"/>
        <rotation type="nonsense"/>
      </modifier>)");
    EXPECT_EQ(ik.name(), idstring("reach"));
    EXPECT_EQ(ik.blend_in(), 0.2f);
    EXPECT_EQ(ik.iterations, 3);
    EXPECT_EQ(ik.target, idstring("hand")) << "a target without a name changes nothing";
    ASSERT_EQ(ik.bones.size(), 3u);
    EXPECT_EQ(ik.bones[0].index, 0);
    EXPECT_FLOAT_EQ(ik.bones[0].max_rotate, 10.0f * degree) << "per iteration";
    EXPECT_EQ(ik.bones[0].max_translate, 10000.0f);
    EXPECT_EQ(ik.bones[1].index, 2) << "through the alias";
    EXPECT_FLOAT_EQ(ik.bones[1].max_translate, 3.0f);
    EXPECT_EQ(ik.bones[2].index, -1) << "no name";
    auto* lock = dynamic_cast<LockPositioner*>(ik.positioner.get());
    ASSERT_NE(lock, nullptr) << "the later position replaces the earlier";
    EXPECT_EQ(lock->relative, idstring("post"));
    expect_near(lock->offset, {1, 2, 3});
    EXPECT_EQ(ik.rotator, nullptr) << "an unknown type makes no source";
}

TEST(IKLockRotator, AnAxisAndAngleThatIsNotWhollyFiniteNumbersTurnsNothing) {
    const auto rotation_of = [](const char* element) {
        kvr::XMLParser document;
        EXPECT_TRUE(document.parse_memory(element));
        LockRotator rotator(nullptr);
        rotator.read(document.root);
        return rotator.rotation;
    };
    const kvr::GQuat turned = rotation_of("<rotation rot1='0 0 1 90'/>");
    EXPECT_NEAR(turned.w, std::cos(45.0f * degree), 1e-6f);
    testing::internal::CaptureStderr();
    for (const char* odd : {"0 1 0 nan", "0 1 0 45deg", "0 1 0 45 1"}) {
        const kvr::GQuat read =
            rotation_of((std::string("<rotation rot1='0 0 1 90' rot2='") + odd + "'/>").c_str());
        EXPECT_EQ(read.x, turned.x) << odd;
        EXPECT_EQ(read.y, turned.y) << odd;
        EXPECT_EQ(read.z, turned.z) << odd;
        EXPECT_EQ(read.w, turned.w) << odd;
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[Animation] "), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("rot2=\"0 1 0 45deg\" is not 1 to 4 finite numbers; it is ignored"),
              std::string::npos)
        << warnings;
}

// A bone that the set has not, or a source of no kind, is said where written,
// with the name meant; a bone of the set near the name is named with its own
// place, since either of the two may be the misspelt one.
TEST_F(IKTest, NamesOfNothingAreSaidWithTheNameMeant) {
    testing::internal::CaptureStderr();
    const IKModifier& ik = read(
        "<modifier name='reach' type='ik'>\n<bone name='shouldr' rotate='1'/>\n"
        "<rotation type='scirpt'/></modifier>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Animation] #internal_file(2): name=\"shouldr\" names no bone of the animatable set \"body\"; the "
        "modifier leaves it out (the set's bone \"shoulder\" is near it, at #internal_file(1): one of the "
        "two "
        "names is misspelt)\n"
        "[Animation] #internal_file(3): type=\"scirpt\" is none of script, lock, animation; the modifier has "
        "no "
        "rotation (did you mean script?)\n");
    EXPECT_EQ(ik.bones[0].index, -1);
    EXPECT_EQ(ik.rotator, nullptr);
}

TEST_F(IKTest, AStrayIterationCountIsBoundedAndReported) {
    struct Case {
        const char* iterations;
        std::int32_t used;
        bool warned;
    };
    const Case cases[] = {{"100", 100, false}, {"101", 100, true}, {"1000000", 100, true}, {"-3", -3, false}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const IKModifier& ik =
            read(std::string(R"(<modifier type="ik" iterations=")") + c.iterations +
                 R"("><target name="hand"/><bone name="shoulder" max_translate="200"/></modifier>)");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ik.iterations, c.used) << c.iterations;
        EXPECT_EQ(said.find("[IKModifier]") != std::string::npos, c.warned) << said;
        if (c.used > 0) {
            EXPECT_FLOAT_EQ(ik.bones[0].max_translate, 200.0f / static_cast<float>(c.used));
        }
    }
}

TEST_F(IKTest, TranslationStepsLimitsAndWeight) {
    struct Case {
        const char* bone;
        float weight;
        kvr::Vector3 target;
        kvr::Vector3 hand;
    };
    // Error 20 along y from the hand at (60, 0, 100).
    const Case cases[] = {
        {R"(<bone name="shoulder" translate="1"/>)", 1.0f, {60, 20, 100}, {60, 20, 100}},
        {R"(<bone name="shoulder" translate="1" max_translate="5"/>)", 1.0f, {60, 20, 100}, {60, 5, 100}},
        {R"(<bone name="shoulder" translate="1" max_translate="5"/>)", 0.5f, {60, 20, 100}, {60, 2.5f, 100}},
        {R"(<bone name="shoulder" translate="1"/>)", 0.0f, {60, 20, 100}, {60, 0, 100}},
    };
    for (const Case& c : cases) {
        read(std::string(
                 R"(<modifier type="ik" blend_in="1"><target name="hand"/><position type="script"/>)") +
             c.bone + "</modifier>");
        IKModifierInstance& ik = instance(c.weight);
        ik.set_target_position(c.target);
        pose = Pose(4);
        ik.apply(pose);
        EXPECT_TRUE(pose[0].set && pose[1].set && pose[2].set) << "written from the first weighted bone on";
        expect_near(world("hand"), c.hand, 1e-3f, c.bone);
        EXPECT_FALSE(pose[3].set) << "the post is no part of the arm";
    }
}

// Each iteration takes the bone's share of the error still left, so a weight
// of 1 lands on the target whatever the count and 0.5 over two lands halfway;
// a later bone of the same animatable replaces an earlier; a turn is limited
// and weighted; links above the first weighted one keep their pose.
TEST_F(IKTest, SharesOfTheErrorLeftPerIteration) {
    struct Case {
        const char* iterations;
        const char* bones;
        float weight;
        kvr::Vector3 target;
        kvr::Vector3 hand;
        bool shoulder_written;
    };
    const float c10 = 30 * std::cos(10 * degree), s10 = 30 * std::sin(10 * degree);
    const float c45 = 30 * std::cos(45 * degree);
    const Case cases[] = {
        {"4", R"(<bone name="shoulder" translate="1"/>)", 1.0f, {60, 20, 100}, {60, 20, 100}, true},
        {"2", R"(<bone name="shoulder" translate="0.5"/>)", 1.0f, {60, 20, 100}, {60, 10, 100}, true},
        {"1",
         R"(<bone name="shoulder" translate="1"/><bone name="shoulder" translate="0.25"/>)",
         1.0f,
         {60, 20, 100},
         {60, 5, 100},
         true},
        {"1", R"(<bone name="elbow" translate="0.5"/>)", 1.0f, {60, 20, 100}, {60, 10, 100}, false},
        {"1",
         R"(<bone name="elbow" rotate="1" max_rotate="10"/>)",
         1.0f,
         {30, 30, 100},
         {30 + c10, s10, 100},
         false},
        {"1", R"(<bone name="elbow" rotate="1"/>)", 0.5f, {30, 30, 100}, {30 + c45, c45, 100}, false},
    };
    for (const Case& c : cases) {
        read(std::string(R"(<modifier type="ik" blend_in="1" iterations=")") + c.iterations +
             R"("><target name="hand"/><position type="script"/>)" + c.bones + "</modifier>");
        IKModifierInstance& ik = instance(c.weight);
        ik.set_target_position(c.target);
        pose = Pose(4);
        ik.apply(pose);
        expect_near(world("hand"), c.hand, 1e-3f, c.bones);
        EXPECT_EQ(pose[0].set, c.shoulder_written) << c.bones;
        EXPECT_TRUE(pose[1].set && pose[2].set) << c.bones;
    }
}

// Targets at the edge of the float range, from a script: the pose written
// holds finite places and rotations, whatever the chain's limits.
TEST_F(IKTest, TargetsAtTheFloatRangesEdgeKeepThePoseFinite) {
    const float most = std::numeric_limits<float>::max();
    const char* const bones[] = {
        R"(<bone name="shoulder" translate="1" rotate="1"/><bone name="elbow" rotate="1"/>)",
        R"(<bone name="shoulder" translate="1" max_translate="3e38"/><bone name="elbow" rotate="1"/>)",
    };
    for (const char* bone : bones) {
        for (const kvr::Vector3& target : {kvr::Vector3{most, most, most}, kvr::Vector3{-most, 0, most}}) {
            read(std::string(
                     R"(<modifier type="ik" iterations="2"><target name="hand"/><position type="script"/>)") +
                 bone + "</modifier>");
            instance().set_target_position(target);
            pose = Pose(4);
            made->apply(pose);
            for (const PoseEntry& entry : pose) {
                const float values[] = {entry.position.x, entry.position.y, entry.position.z,
                                        entry.rotation.x, entry.rotation.y, entry.rotation.z,
                                        entry.rotation.w};
                for (const float v : values) EXPECT_TRUE(std::isfinite(v)) << bone << " " << target.x;
            }
        }
    }
}

TEST_F(IKTest, AnArmReachesItsTargetAndAnUnknownEndLeavesThePose) {
    // The elbow alone turns the hand onto a target at its reach.
    read(R"(<modifier type="ik"><target name="hand"/><position type="script"/>
              <bone name="elbow" rotate="1"/></modifier>)");
    instance().set_target_position(kvr::Vector3{30, 30, 100});
    made->apply(pose);
    expect_near(world("hand"), {30, 30, 100});

    // Shoulder and elbow share the turns; more iterations come closer.
    const kvr::Vector3 target{30, 20, 120};
    float errors[2] = {};
    for (const int iterations : {8, 20}) {
        read(R"(<modifier type="ik" iterations=")" + std::to_string(iterations) + R"("><target name="hand"/>
                  <position type="script"/><bone name="shoulder" rotate="1"/><bone name="elbow" rotate="1"/>
                </modifier>)");
        instance().set_target_position(target);
        pose = Pose(4);
        made->apply(pose);
        errors[iterations == 20] = (world("hand") - target).length();
        EXPECT_NEAR((world("hand") - world("elbow")).length(), 30.0f, 1e-3f)
            << "turns keep the bones' lengths";
    }
    EXPECT_LT(errors[0], 10.0f) << "from 41 away";
    EXPECT_LT(errors[1], errors[0] * 0.75f);

    read(R"(<modifier type="ik"><target name="claw"/><position type="script"/>
              <bone name="shoulder" translate="1"/></modifier>)");
    IKModifierInstance& lost = instance();
    lost.set_target_position(kvr::Vector3{30, 20, 120});
    Pose untouched(4);
    lost.apply(untouched);
    for (const PoseEntry& entry : untouched) EXPECT_FALSE(entry.set);
    EXPECT_TRUE(lost.chain().empty());
}

TEST_F(IKTest, RotationsAlignSolveAndAreLimited) {
    // A script rotator's z axis: directions 120 degrees apart turn by 60.
    kvr::GQuat q;
    align_axis(q, 2, kvr::Vector3{0, std::sin(120 * degree), std::cos(120 * degree)});
    kvr::Vector3 axis;
    float angle = 0.0f;
    q.to_axis_angle(axis, angle);
    EXPECT_NEAR(angle, 60 * degree, 1e-4f);
    kvr::GQuat unchanged;
    align_axis(unchanged, 0, {});
    EXPECT_EQ(unchanged.w, 1.0f) << "a zero direction turns nothing";

    // A rotator alone: the shoulder turns the hand, at most 10 degrees an iteration.
    read(R"(<modifier type="ik" iterations="3"><target name="hand"/><rotation type="script"/>
              <bone name="shoulder" rotate="1" max_rotate="30"/></modifier>)");
    IKModifierInstance& limited = instance();
    limited.set_target_rotation(kvr::GQuat::from_axis_angle({0, 0, 1}, 90 * degree));
    limited.apply(pose);
    expect_near(world("hand"), {60 * std::cos(30 * degree), 60 * std::sin(30 * degree), 100}, 1e-2f);

    // A negative limit holds the bone still (a clamp to [10, -10] degrees
    // turned it 10 degrees whatever the error, overshooting a 5 degree turn).
    testing::internal::CaptureStderr();
    read(R"(<modifier type="ik" iterations="3"><target name="hand"/><rotation type="script"/>
              <bone name="shoulder" rotate="1" max_rotate="-30"/></modifier>)");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[IKModifier]"), std::string::npos);
    IKModifierInstance& held = instance();
    held.set_target_rotation(kvr::GQuat::from_axis_angle({0, 0, 1}, 5 * degree));
    pose = Pose(4);
    held.apply(pose);
    expect_near(world("hand"), {60, 0, 100}, 1e-3f);

    // With a positioner too the end turns at once, without limits; only the
    // end has an index and no weights, so nothing is written.
    read(R"(<modifier type="ik"><target name="hand"/><position type="script"/><rotation type="script"/>
              <bone name="hand"/></modifier>)");
    IKModifierInstance& aligned = instance();
    aligned.set_target_position(kvr::Vector3{60, 0, 100});
    aligned.set_target_rotation(kvr::GQuat::from_axis_angle({0, 0, 1}, 90 * degree));
    Pose quiet(4);
    aligned.apply(quiet);
    for (const PoseEntry& entry : quiet) EXPECT_FALSE(entry.set);
}

TEST_F(IKTest, LockedAndAnimatedTargets) {
    // A lock on the post, whose z axis is scaled to length 2: the offset is
    // taken in its axes without their scale.
    kvr::Object3D* post = skeleton.find("post");
    kvr::Matrix4 scaled = post->local_transform();
    scaled.m[2][2] = 2.0f;
    post->set_local_transform(scaled);
    skeleton.update();
    read(R"(<modifier type="ik"><target name="hand"/><position type="lock" relative="post" offset="0 0 10"/>
              <bone name="shoulder" translate="1"/></modifier>)");
    IKModifierInstance& locked = instance();
    locked.apply(pose);
    expect_near(world("hand"), {0, 50, 10});

    // Locked to an object that is not the unit's, the source follows its world matrix.
    kvr::Object3D elsewhere;
    elsewhere.set_local_position({5, 5, 5});
    elsewhere.update_world_transform();
    locked.set_object(&elsewhere);
    pose = Pose(4);
    locked.apply(pose);
    expect_near(world("hand"), {5, 5, 15});

    // An animated target: the post as this frame's pose puts it, read in prepare.
    read(R"(<modifier type="ik"><target name="hand"/><position type="animation" target="post"/>
              <bone name="shoulder" translate="1"/></modifier>)");
    IKModifierInstance& follower = instance();
    pose = Pose(4);
    pose[3].position = {0, -40, 0};
    pose[3].set = true;
    follower.prepare(pose);
    follower.apply(pose);
    expect_near(world("hand"), {0, -40, 0});
}

// A lock source reads its object through this frame's pose when the object
// is the unit's, and gives no target once the object it holds is destroyed.
TEST_F(IKTest, LockSourcesFollowThisFramesPoseAndForgetADestroyedObject) {
    read(R"(<modifier type="ik"><target name="hand"/><position type="lock" relative="post"/>
              <bone name="shoulder" translate="1"/></modifier>)");
    IKModifierInstance& locked = instance();
    pose[3].position = {0, -40, 0};
    pose[3].set = true;
    locked.apply(pose);
    expect_near(world("hand"), {0, -40, 0});

    auto gone = std::make_unique<kvr::Object3D>();
    gone->set_local_position({5, 5, 5});
    gone->update_world_transform();
    locked.set_object(gone.get());
    gone.reset();
    Pose untouched(4);
    locked.apply(untouched);
    for (const PoseEntry& entry : untouched) EXPECT_FALSE(entry.set);
}

// Rotators: a lock rotator's target is the object's rotation this frame
// times rot1 times rot2 (in that order); a script rotation forgets an axis
// set before it; an animation rotator's axis turns the end's axis onto the
// target's.
TEST_F(IKTest, RotatorTargetsComposeInOrderAndAxesAlign) {
    const kvr::Vector3 arm{60, 0, 0};
    const kvr::Vector3 shoulder{0, 0, 100};
    const kvr::GQuat x90 = kvr::GQuat::from_axis_angle({1, 0, 0}, 90 * degree);
    const kvr::GQuat y90 = kvr::GQuat::from_axis_angle({0, 1, 0}, 90 * degree);
    const kvr::GQuat z90 = kvr::GQuat::from_axis_angle({0, 0, 1}, 90 * degree);
    read(R"(<modifier type="ik"><target name="hand"/>
              <rotation type="lock" relative="post" rot1="0 1 0 90" rot2="0 0 1 90"/>
              <bone name="shoulder" rotate="1"/></modifier>)");
    IKModifierInstance& locked = instance();
    pose[3].rotation = x90;
    pose[3].set = true;
    locked.apply(pose);
    const kvr::GQuat target = kvr::GQuat::multiply(x90, kvr::GQuat::multiply(y90, z90));
    expect_near(world("hand"), kvr::Vector3::transform(arm, target.to_matrix()) + shoulder, 1e-3f);

    read(R"(<modifier type="ik"><target name="hand"/><rotation type="script"/>
              <bone name="shoulder" rotate="1"/></modifier>)");
    IKModifierInstance& scripted = instance();
    scripted.set_target_z(kvr::Vector3{1, 0, 0});
    scripted.set_target_rotation(z90);
    pose = Pose(4);
    scripted.apply(pose);
    expect_near(world("hand"), kvr::Vector3{0, 60, 100}, 1e-3f);

    // The post turned 90 degrees about z points its x axis along y; the
    // hand's x axis is turned onto it.
    read(R"(<modifier type="ik"><target name="hand"/><rotation type="animation" target="post" axis="x"/>
              <bone name="shoulder" rotate="1"/></modifier>)");
    IKModifierInstance& follower = instance();
    pose = Pose(4);
    pose[3].rotation = z90;
    pose[3].set = true;
    follower.prepare(pose);
    follower.apply(pose);
    expect_near(world("hand"), kvr::Vector3{0, 60, 100}, 1e-3f);
}

TEST_F(IKTest, ScriptMembersReachTheSources) {
    read(R"(<modifier type="ik"><target name="hand"/><position type="script"/>
              <bone name="shoulder" translate="1"/></modifier>)");
    IKModifierInstance& ik = instance();
    const kvr::script::ScriptValue value = kvr::script::ScriptValue::from_object(&ik);
    EXPECT_EQ(value.to_string(), "<IKModifierInstance>");
    kvr::script::ArgumentList arguments{kvr::script::ScriptValue::from_vector3({1, 2, 3})};
    value.get_member(idstring("set_target_position"), true).call(arguments);
    // Without a rotator the rotation members do nothing.
    kvr::script::ArgumentList turn{kvr::script::ScriptValue::from_vector3({0, 0, 1})};
    value.get_member(idstring("set_target_z"), true).call(turn);
    ik.apply(pose);
    expect_near(world("hand"), {1, 2, 3});
}

}  // namespace
}  // namespace animation
