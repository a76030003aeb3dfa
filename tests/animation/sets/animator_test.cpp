// The animator: plays from its animation set through its mixer and runs the
// mixer's modifiers with banked time.
#include "animation/sets/animator.h"

#include <gtest/gtest.h>

#include <vector>

#include "animation/animatable_set.h"
#include "animation/modifier.h"
#include "animation/sets/animation_database.h"
#include "animation/sets/animation_set.h"
#include "application/start_up.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

class TimedModifier : public Modifier {
public:
    TimedModifier() : Modifier(nullptr) {}
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance&) const override {
        return nullptr;
    }
};

class TimedInstance : public ModifierInstance {
public:
    using ModifierInstance::ModifierInstance;
    void advance(float dt) override {
        steps.push_back(dt);
        ModifierInstance::advance(dt);
    }
    void apply(Pose&) override {}
    std::vector<float> steps;
};

struct AnimatorTest : kvr::test::StartedUp<kvr::StartUpLibrary::scene>, ::testing::Test {
    AnimatorTest() {
        kvr::XMLParser parser;
        EXPECT_TRUE(
            parser.parse_memory(R"(<animatable_set name="body"><bone name="hand"/></animatable_set>)"));
        body.read(parser.root);
        kvr::XMLParser moves;
        EXPECT_TRUE(moves.parse_memory(R"(<animation_set name="moves" animatable_set="body"/>)"));
        set.read(moves.root, [this](idstring) { return &body; });
    }
    AnimatableSet body;
    AnimationSet set{nullptr};
};

TEST_F(AnimatorTest, BankedModifierTimeIsUsedOnce) {
    Animator animator(set);
    TimedModifier modifier;
    TimedInstance instance(modifier);
    animator.mixer().register_modifier(instance);
    animator.bank_modifier_time(0.1f);
    animator.bank_modifier_time(0.1f);
    animator.update_modifiers(0.02f);
    animator.update_modifiers(0.02f);
    ASSERT_EQ(instance.steps.size(), 2u);
    EXPECT_FLOAT_EQ(instance.steps[0], 0.22f);
    EXPECT_FLOAT_EQ(instance.steps[1], 0.02f);
}

TEST_F(AnimatorTest, UnknownNamesStartNothing) {
    Animator animator(set);
    EXPECT_EQ(animator.play(idstring("nothing"), 0, 0.2f), 0);
    EXPECT_FALSE(animator.mixer().has_instances());
    AnimationDatabase database;
    const StateMachineInstance::Binding binding = animator.binding(database);
    EXPECT_EQ(binding.mixer, &animator.mixer());
    EXPECT_EQ(binding.animation(idstring("nothing")), nullptr);
    EXPECT_EQ(binding.modifier(idstring("nothing")), nullptr);
}

}  // namespace
}  // namespace animation
