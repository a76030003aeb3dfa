// The stand and drop modifiers on ground of fixed boxes: a foot planted on
// a step, a body lowered over uneven ground, and the rays they share.
#include "animation/modifiers/ground_modifiers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/modifiers/modifier_test_support.h"
#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "utility/system/error.h"

namespace animation {
namespace {

using test::degree;
using test::expect_near;

class GroundTest : public kvr::test::PhysicsTest {
protected:
    GroundTest() {
        // Two legs with slightly bent knees; the feet stand at z 0.
        skeleton.add("root", "", {0, 0, 0});
        skeleton.add("pelvis", "root", {0, 0, 100});
        for (const auto& [side, x] : {std::pair{"l", -20.0f}, std::pair{"r", 20.0f}}) {
            const std::string s = side;
            skeleton.add("thigh_" + s, "pelvis", {x, 0, 0});
            skeleton.add("calf_" + s, "thigh_" + s, {5, 0, -50});
            skeleton.add("foot_" + s, "calf_" + s, {-5, 0, -50});
        }
        skeleton.update();
        test::read_set(set, "<bone name='pelvis'/><bone name='thigh_l'/><bone name='calf_l'/><bone name='foot_l'/>"
                            "<bone name='thigh_r'/><bone name='calf_r'/><bone name='foot_r' alias='right'/>");
        rig = std::make_unique<test::Rig>(set, skeleton);
    }

    // A fixed box whose top lies at `top` under (x, y).
    kvr::Body& ground(const char* name, float x, float top, float half = 15.0f) {
        model(name, {x, 0, top - 10.0f}, {half, half, 10.0f});
        kvr::BodyDescription* description = describe(std::string("<body name='") + name +
                                                     "' fixed='true'><s name='" + name +
                                                     "' collision_type='mesh_mopp'/></body>");
        EXPECT_NE(description, nullptr);
        auto* body = static_cast<kvr::Body*>(description->create().release());
        bodies.emplace_back(body);
        body->set_in_world(true, false);
        return *body;
    }

    // The animation's pose: every bone at its object's local transform.
    Pose animated() const {
        Pose pose(static_cast<std::size_t>(set.bone_count()));
        for (int bone = 0; bone < set.bone_count(); ++bone) {
            const kvr::Object3D* node = skeleton.find(set.bones()[static_cast<std::size_t>(bone)].name.text());
            PoseEntry& entry = pose[static_cast<std::size_t>(bone)];
            entry.rotation = node->local_rotation();
            entry.position = node->local_position();
            entry.set = true;
        }
        return pose;
    }

    kvr::Vector3 world(const Pose& pose, const char* name) const {
        kvr::Matrix4 m;
        for (const kvr::Object3D* node = skeleton.find(name); node != nullptr; node = node->parent()) {
            const int bone = set.index_of(node->name());
            const kvr::Matrix4 local =
                bone >= 0 ? kvr::Matrix4::from_rotation_translation(pose[static_cast<std::size_t>(bone)].rotation,
                                                                    pose[static_cast<std::size_t>(bone)].position)
                          : node->local_transform();
            m = kvr::Matrix4::multiply(m, local);
        }
        return translation(m);
    }

    template <class Kind>
    std::unique_ptr<Kind> read(const std::string& text) {
        kvr::XMLParser parser;
        auto made = std::make_unique<Kind>(&set);
        made->read(test::parse(parser, text));
        return made;
    }

    static std::string stand_text(const std::string& parameters) {
        return R"(<modifier type="stand"><foot name="right" heel_axis="-z" toe_axis="y"/>
                  <calf name="calf_r" front_axis="z" rotation_axis="y"/><thigh name="thigh_r"/>
                  <raycast slots="0 1"/><parameters )" +
               parameters + "/></modifier>";
    }

    test::Skeleton skeleton;
    AnimatableSet set;
    std::unique_ptr<test::Rig> rig;
    std::vector<std::unique_ptr<kvr::Body>> bodies;
    kvr::PhysicsWorld world_{kvr::PhysicsWorldSettings{}};
};

TEST_F(GroundTest, ReadingAxesAndParameters) {
    const auto stand = read<StandModifier>(stand_text("max_move='7'"));
    EXPECT_EQ(stand->foot, 6);
    EXPECT_EQ(stand->calf, 5);
    EXPECT_EQ(stand->thigh, 4);
    EXPECT_EQ(stand->foot_heel.axis, 2);
    EXPECT_EQ(stand->foot_heel.sign, -1);
    EXPECT_EQ(stand->foot_third.axis, 0) << "neither z nor y";
    EXPECT_EQ(stand->calf_third.axis, 0);
    EXPECT_EQ(stand->thigh_front.axis, 0) << "the defaults x and z";
    EXPECT_EQ(stand->thigh_third.axis, 1);
    EXPECT_EQ(stand->slots, 3u);
    EXPECT_EQ(stand->max_move, 7.0f);
    EXPECT_EQ(stand->max_displacement, 50.0f);

    EXPECT_EQ(FrameAxis::third({1, 1}, {1, 1}).axis, 2) << "two equal axes still name a row";
    EXPECT_TRUE(FrameAxis::is_cyclic({2, 1}, {0, 1}));
    EXPECT_FALSE(FrameAxis::is_cyclic({1, 1}, {0, 1}));

    const auto drop = read<DropModifier>(R"(<modifier type="drop">
        <foot name="foot_l" thigh="thigh_l"/><foot name="foot_r"/><target name="pelvis"/>
        <parameters blend="0.5"/></modifier>)");
    EXPECT_EQ(drop->feet, (std::vector<int>{3, 6}));
    EXPECT_EQ(drop->thighs, (std::vector<int>{1, -1}));
    EXPECT_EQ(drop->targets, (std::vector<int>{0}));
    EXPECT_EQ(drop->blend, 0.5f);
    EXPECT_EQ(drop->max_drop, 80.0f);
    EXPECT_EQ(drop->air_drop, 40.0f);
    EXPECT_EQ(drop->slots, 0u) << "no raycast element";
}

// Limits below 0 would turn the clamps around (the foot pushed into the
// ground), and a blend outside 0 to 1 makes the smoothed drop swing wider
// each apply until it is infinite: such values are refused, the defaults kept.
TEST_F(GroundTest, LimitsAndBlendsOutOfRangeAreRefused) {
    const auto stand = read<StandModifier>(stand_text("max_move='-10' max_displacement='-1'"));
    EXPECT_EQ(stand->max_move, 10.0f);
    EXPECT_EQ(stand->max_displacement, 50.0f);
    for (const char* blend : {"3", "-0.5"}) {
        const auto drop = read<DropModifier>(std::string(R"(<modifier type="drop"><parameters blend=")") + blend +
                                             R"("/></modifier>)");
        EXPECT_EQ(drop->blend, 0.3f) << blend;
    }
    const auto edges = read<DropModifier>(R"(<modifier type="drop"><parameters blend="1"/></modifier>)");
    EXPECT_EQ(edges->blend, 1.0f);
}

// Slots that are no slots are said with the file and line of their ray,
// and the rays keep their slots (none); the reading goes on.
TEST_F(GroundTest, SlotsThatAreNoSlotsAreRefusedWithTheirPlace) {
    const struct {
        const char* slots;
        const char* why;
    } cases[] = {
        {"0 64", "Slot number 64 is not one of the slots 0 to 63 in \"0 64\""},
        {"nan", "Slot number \"nan\" is not a finite number in \"nan\""},
        {"ten", "Slot number \"ten\" is not a number in \"ten\""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const auto drop = read<DropModifier>(std::string("<modifier type=\"drop\">\n  <raycast slots=\"") +
                                             c.slots + "\"/><parameters blend=\"0.5\"/></modifier>");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("[SlotMask] #internal_file(2): slots=\"") + c.slots +
                      "\" is refused: " + c.why + "; the rays keep their slots\n");
        EXPECT_EQ(drop->slots, 0u) << c.slots;
        EXPECT_EQ(drop->blend, 0.5f) << c.slots;
    }
}

TEST_F(GroundTest, AFootIsPlantedOnAStepAtMostMaxMoveAnApply) {
    ground("step", 20, 30);
    struct Case {
        const char* parameters;
        std::vector<float> heights;
    };
    const Case cases[] = {
        {"", {10, 20, 30, 30}},
        {"max_displacement='25'", {10, 20, 25, 25}},
        {"offset='4'", {10, 20, 30, 34}},
    };
    for (const Case& c : cases) {
        const auto stand = read<StandModifier>(stand_text(c.parameters));
        StandModifierInstance instance(*stand, *rig->instance);
        for (const float height : c.heights) {
            Pose pose = animated();
            instance.apply(pose);
            const kvr::Vector3 foot = world(pose, "foot_r");
            EXPECT_NEAR(foot.z, height, 1e-3f) << c.parameters;
            EXPECT_NEAR((world(pose, "calf_r") - world(pose, "thigh_r")).length(), std::sqrt(2525.0f), 1e-2f)
                << "the thigh keeps its length";
            EXPECT_NEAR((world(pose, "calf_r") - foot).length(), std::sqrt(2525.0f), 1e-2f)
                << "the calf keeps its length";
            EXPECT_GT(world(pose, "calf_r").x, 20.0f) << "the knee bends forward";
        }
    }
}

TEST_F(GroundTest, AStraightLegBendsItsKneeForward) {
    ground("step", 20, 30);
    skeleton.find("calf_r")->set_local_position({0, 0, -50});
    skeleton.find("foot_r")->set_local_position({0, 0, -50});
    skeleton.update();
    const auto stand = read<StandModifier>(stand_text("max_move='30'"));
    StandModifierInstance instance(*stand, *rig->instance);
    Pose pose = animated();
    instance.apply(pose);
    EXPECT_NEAR(world(pose, "foot_r").z, 30.0f, 1e-3f);
    EXPECT_NEAR((world(pose, "calf_r") - world(pose, "thigh_r")).length(), 50.0f, 1e-2f);
    EXPECT_GT(world(pose, "calf_r").x, 20.0f) << "forward about the calf's rotation axis, not NaN";
}

// The planted foot's heel axis points down into flat ground, and a toe
// turned across the knee's forward direction is brought to within arccos
// 0.75 of it, on the side it was.
TEST_F(GroundTest, APlantedFootsHeelPointsDownAndItsToeFollowsTheKnee) {
    ground("step", 20, 30);
    const auto stand = read<StandModifier>(R"(<modifier type="stand"><foot name="right"/>
        <calf name="calf_r" front_axis="z" rotation_axis="y"/><thigh name="thigh_r"/>
        <raycast slots="0 1"/><parameters max_move="30"/></modifier>)");
    StandModifierInstance instance(*stand, *rig->instance);
    Pose pose = animated();
    instance.apply(pose);
    kvr::Matrix4 foot;
    for (const kvr::Object3D* node = skeleton.find("foot_r"); node != nullptr; node = node->parent()) {
        const int bone = set.index_of(node->name());
        const kvr::Matrix4 local =
            bone >= 0 ? kvr::Matrix4::from_rotation_translation(pose[static_cast<std::size_t>(bone)].rotation,
                                                                pose[static_cast<std::size_t>(bone)].position)
                      : node->local_transform();
        foot = kvr::Matrix4::multiply(foot, local);
    }
    const float side = std::sqrt(0.4375f);
    expect_near(row(foot, 0), {0, 0, -1}, 1e-4f, "heel");
    expect_near(row(foot, 1), {0.75f, side, 0}, 1e-4f, "toe");
    expect_near(row(foot, 2), {side, -0.75f, 0}, 1e-4f, "third");
    EXPECT_NEAR(translation(foot).z, 30.0f, 1e-3f);
}

TEST_F(GroundTest, FlatGroundLeavesThePoseAndClearGroundRelaxes) {
    kvr::Body& floor = ground("floor", 20, 0);
    const auto stand = read<StandModifier>(stand_text(""));
    StandModifierInstance instance(*stand, *rig->instance);
    Pose pose = animated();
    const Pose before = pose;
    instance.apply(pose);
    EXPECT_EQ(instance.displacement(), 0.0f);
    for (std::size_t i = 0; i < pose.size(); ++i) expect_near(pose[i].position, before[i].position, 0.0f);

    // Raised by a step that then goes: back down by max_move an apply.
    kvr::Body& step = ground("step", 20, 25);
    for (int i = 0; i < 3; ++i) {
        pose = animated();
        instance.apply(pose);
    }
    EXPECT_FLOAT_EQ(instance.displacement(), 25.0f);
    step.set_in_world(false, false);
    floor.set_in_world(false, false);
    const float relaxing[] = {15, 5, 0, 0};
    for (const float height : relaxing) {
        pose = animated();
        instance.apply(pose);
        EXPECT_NEAR(world(pose, "foot_r").z, height, 1e-3f);
    }
    EXPECT_EQ(instance.displacement(), 0.0f);
}

TEST_F(GroundTest, TheBodyDropsOverUnevenGround) {
    ground("low", -20, -10);
    kvr::Body& deep = ground("deep", 20, -50);
    const auto drop = read<DropModifier>(R"(<modifier type="drop">
        <foot name="foot_l" thigh="thigh_l"/><foot name="foot_r" thigh="thigh_r"/><target name="pelvis"/>
        <raycast slots="0"/></modifier>)");
    DropModifierInstance instance(*drop, *rig->instance);
    const float smoothed[] = {15.0f, 25.5f, 32.85f};
    for (const float expected : smoothed) {
        Pose pose = animated();
        instance.apply(pose);
        EXPECT_NEAR(instance.smoothed_drop(), expected, 1e-3f);
        EXPECT_NEAR(pose[0].position.z, 100.0f - expected, 1e-3f) << "the pelvis is lowered";
    }
    EXPECT_TRUE(instance.is_active());
    EXPECT_EQ(rig->owner->drop, &instance);
    ASSERT_NE(instance.foot_hit(6), nullptr);
    EXPECT_EQ(instance.foot_hit(5), nullptr) << "not a listed foot";

    // Ground beyond max_drop counts as air_drop; the airborne body rises back.
    deep.set_in_world(false, false);
    ground("abyss", 20, -90);
    Pose pose = animated();
    instance.apply(pose);
    EXPECT_NEAR(instance.smoothed_drop(), 0.7f * 32.85f + 0.3f * 40.0f, 1e-3f);
    rig->owner->airborne_count = 2;
    pose = animated();
    instance.apply(pose);
    EXPECT_FALSE(instance.is_active());
    EXPECT_NEAR(instance.smoothed_drop(), 0.7f * (0.7f * 32.85f + 0.3f * 40.0f), 1e-3f);
}

TEST_F(GroundTest, StandsReadTheDropsRaysWhileItIsActive) {
    kvr::Body& step = ground("step", 20, 20);
    ground("floor", -20, 0);
    const auto drop = read<DropModifier>(R"(<modifier type="drop">
        <foot name="foot_l" thigh="thigh_l"/><foot name="foot_r" thigh="thigh_r"/></modifier>)");
    const auto stand = read<StandModifier>(stand_text(""));
    auto dropping = std::make_unique<DropModifierInstance>(*drop, *rig->instance);
    StandModifierInstance standing(*stand, *rig->instance);
    Pose pose = animated();
    dropping->apply(pose);
    ASSERT_TRUE(dropping->foot_hit(6)->hit);
    // A stored hit that moved less than 5 stays.
    const kvr::Vector3 stored = dropping->foot_hit(6)->position;
    skeleton.find("foot_r")->set_local_position({-2, 0, -50});
    pose = animated();
    dropping->apply(pose);
    expect_near(dropping->foot_hit(6)->position, stored, 0.0f);
    skeleton.find("foot_r")->set_local_position({-5, 0, -50});

    // The step goes; the stand still sees the drop's ray, not its own.
    step.set_in_world(false, false);
    pose = animated();
    standing.apply(pose);
    EXPECT_NEAR(world(pose, "foot_r").z, 10.0f, 1e-3f);

    dropping.reset();
    EXPECT_EQ(rig->owner->drop, nullptr) << "a drop that goes leaves the unit";
    pose = animated();
    standing.apply(pose);
    EXPECT_NEAR(world(pose, "foot_r").z, 0.0f, 1e-3f) << "its own ray finds no step: relaxing";
}

}  // namespace
}  // namespace animation
