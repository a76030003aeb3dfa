// Modifier fades and the order in which active instances prepare and apply.
#include "animation/modifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/start_up.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

// Records its calls, in order, into a shared log.
class LoggingModifier : public Modifier {
public:
    LoggingModifier() : Modifier(nullptr) {}
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance&) const override {
        return nullptr;
    }
};

class LoggingInstance : public ModifierInstance {
public:
    LoggingInstance(const Modifier& modifier, std::string tag, std::vector<std::string>& log)
        : ModifierInstance(modifier), tag_(std::move(tag)), log_(&log) {}
    void prepare(Pose&) override { log_->push_back("prepare " + tag_); }
    void apply(Pose& pose) override {
        log_->push_back("apply " + tag_ + " " + std::to_string(weight()));
        pose[0].position.x = pose[0].position.x * 10.0f + (tag_ == "a" ? 1.0f : 2.0f);
    }

private:
    std::string tag_;
    std::vector<std::string>* log_;
};

struct ModifierTest : kvr::test::StartedUp<kvr::StartUpLibrary::animation>, ::testing::Test {
    void read(const char* text) {
        kvr::XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(text));
        modifier.read(parser.root);
    }
    LoggingModifier modifier;
    std::vector<std::string> log;
};

TEST_F(ModifierTest, FadeInEasesAndFadeOutShortensWithTheWeight) {
    read(R"(<modifier name="reach" blend_in="0.5" blend_out="2"/>)");
    EXPECT_EQ(modifier.name(), idstring("reach"));
    LoggingInstance instance(modifier, "a", log);
    EXPECT_EQ(instance.weight(), 0.0f);
    instance.fade_in();
    std::vector<float> weights;
    for (int step = 0; step < 4; ++step) {
        instance.advance(0.125f);
        weights.push_back(instance.weight());
    }
    EXPECT_EQ(weights, (std::vector<float>{0.15625f, 0.5f, 0.84375f, 1.0f}));
    EXPECT_EQ(instance.ramp().duration, 0.0f);

    // From 0.6 with blend_out 2 the fade lasts 1.2 s.
    BlendRamp ramp;
    ramp.value = 0.6f;
    ramp.fade_out(2.0f);
    EXPECT_FLOAT_EQ(ramp.duration, 1.2f);
    ramp.update(1.2f);
    EXPECT_EQ(ramp.value, 0.0f);
}

// A unit whose animation timer runs backwards (a negative multiplier) steps
// its fades by negative times: they hold instead of easing past their ends.
TEST_F(ModifierTest, AStepBackwardsHoldsTheFade) {
    read(R"(<modifier name="reach" blend_in="0.5" blend_out="0.5"/>)");
    LoggingInstance instance(modifier, "a", log);
    instance.fade_in();
    instance.advance(0.125f);
    for (int step = 0; step < 4; ++step) {
        instance.advance(-0.25f);
        EXPECT_EQ(instance.weight(), 0.15625f) << "step " << step;
    }
    instance.advance(0.375f);
    EXPECT_EQ(instance.weight(), 1.0f) << "forward again, the fade ends on time";
    EXPECT_FALSE(instance.ramp().running());

    instance.fade_out();
    instance.advance(-1.0f);
    EXPECT_EQ(instance.weight(), 1.0f);
    instance.advance(0.5f);
    EXPECT_TRUE(instance.is_finished());
}

TEST_F(ModifierTest, InstantFades) {
    read(R"(<modifier name="snap" blend_out="0.04"/>)");
    LoggingInstance instance(modifier, "a", log);
    instance.fade_in();
    EXPECT_EQ(instance.weight(), 1.0f) << "no blend_in: full weight at once";
    EXPECT_FALSE(instance.is_finished());
    instance.fade_out();
    EXPECT_EQ(instance.weight(), 1.0f) << "0.04 s is long enough to fade";
    instance.advance(0.02f);
    instance.fade_out();
    EXPECT_EQ(instance.weight(), 0.0f) << "below 0.03 s it drops at once";
    EXPECT_TRUE(instance.is_finished());
}

TEST_F(ModifierTest, FinishedInstancesLeaveAndTheRestPrepareThenApplyInOrder) {
    read(R"(<modifier name="m" blend_in="1"/>)");
    LoggingInstance a(modifier, "a", log);
    LoggingInstance b(modifier, "b", log);
    LoggingInstance done(modifier, "done", log);
    a.fade_in();
    b.fade_in();
    std::vector<ModifierInstance*> active{&a, &done, &b};
    Pose pose(1);
    run_modifiers(active, pose, 0.5f);
    EXPECT_EQ(active, (std::vector<ModifierInstance*>{&a, &b}));
    EXPECT_EQ(log,
              (std::vector<std::string>{"prepare a", "prepare b", "apply a 0.500000", "apply b 0.500000"}));
    EXPECT_EQ(pose[0].position.x, 12.0f) << "b sees what a left";
}

TEST_F(ModifierTest, AnUnknownOrMissingTypeMakesNothing) {
    for (const char* text : {R"(<modifier name="m" type="jump"/>)", R"(<modifier name="m"/>)"}) {
        kvr::XMLParser parser;
        ASSERT_TRUE(parser.parse_memory(text));
        EXPECT_EQ(read_modifier(nullptr, parser.root), nullptr) << text;
    }
}

}  // namespace
}  // namespace animation
