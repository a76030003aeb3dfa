#include "effects/composite_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "effect_test_support.h"
#include "effects/particles/particle_effect.h"
#include "online/stats_block.h"
#include "render/viewport.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using EffectClasses::EffectCombiner;
using EffectClasses::EffectProducer;
using EffectClasses::ParticleEffect;
using script::idstring;

const char* const one_particle_effect =
    "<particle_effect time='1'><visualizer type='halo'><assign_particle index='0'/></visualizer></particle_effect>";

class CompositeTest : public EffectTest {
protected:
    std::unique_ptr<EffectProducer> parse(const std::string& text) {
        XMLParser document;
        document.parse_memory(text);
        return EffectClasses::parse_effect_element(document.root, manager);
    }
    EffectClasses::EffectInstance& instance(std::size_t i) {
        return *manager.main_list().entries.at(i).instance;
    }
};

TEST_F(CompositeTest, AnEffectElementIsItsOneProducerOrAGroupOfThemAll) {
    struct Case {
        std::string children;
        // -1: nothing; 0: one particle effect; n: a group of n.
        int made;
        float delay = 2.0f;
    };
    const std::string p = one_particle_effect;
    const Case cases[] = {
        {p, 0},
        {"<unknown/>" + p, 0},                  // leading failures are skipped
        {p + "<unknown/>", -1},                 // a later one is not
        {p + "<empty_effect/>" + p, 3},
        // The nested group alone: its own delay.
        {"<effect_group>" + p + p + "</effect_group>", 2, 0.0f},
        {"<unknown/>", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        const auto made = parse("<effect delay='2' max_nr_instances='3'>" + c.children + "</effect>");
        if (c.made < 0) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->max_nr_instances, 3);
        const auto* group = dynamic_cast<const EffectCombiner*>(made.get());
        if (c.made == 0) {
            EXPECT_NE(dynamic_cast<const ParticleEffect*>(made.get()), nullptr) << "the child itself, no delay";
        } else {
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->children().size(), static_cast<std::size_t>(c.made));
            EXPECT_EQ(group->delay(), c.delay);
        }
    }
}

TEST_F(CompositeTest, AGroupHoldsItsChildrenUntilItsDelayHasPassed) {
    load("<effect name='late' delay='1.5'>" + std::string(one_particle_effect) + one_particle_effect + "</effect>");
    ASSERT_GT(spawn("late"), 0);
    step(1.0f);
    EXPECT_TRUE(draw().empty());
    step(1.0f);
    EXPECT_TRUE(instance(0).is_alive()) << "alive while delayed, though the children's time ran on";
    step(0.6f);
    ASSERT_EQ(draw().size(), 1u);
    // Both children started from effect time 0 when the delay passed.
    EXPECT_EQ(quads().size(), 2u);
    step(1.0f);
    EXPECT_TRUE(manager.main_list().entries.empty());
}

TEST_F(CompositeTest, AGroupWithARedirectingChildRedirectsAsAWhole) {
    load("<effect name='target'>" + std::string(one_particle_effect) +
         "</effect><effect name='group'><empty_effect/><effect_selector><effect name='target'/></effect_selector>" +
         one_particle_effect + "</effect>");
    ASSERT_GT(spawn("group"), 0);
    ASSERT_EQ(manager.main_list().entries.size(), 1u);
    EXPECT_TRUE(instance(0).is_kind_of(ParticleEffect::Instance::class_id));
}

TEST_F(CompositeTest, ARandomizerPlaysTheChildThatRandPicks) {
    load("<effect name='any'><effect_randomizer>" + std::string(one_particle_effect) +
         "<empty_effect/><empty_effect/></effect_randomizer></effect>"
         "<effect name='broken'><effect_randomizer><unknown/></effect_randomizer></effect>");
    EXPECT_EQ(manager.find_effect_id(idstring("broken")), -1);
    for (unsigned seed = 1; seed < 8; ++seed) {
        std::srand(seed);
        const bool first = effect_rand() % 3 == 0;
        std::srand(seed);
        EXPECT_EQ(spawn("any") > 0, first) << "seed " << seed;
    }
}

class Viewer final : public SimpleViewPort {
public:
    explicit Viewer(Camera& eye) { camera_ = &eye; }
};

TEST_F(CompositeTest, SelectorRulesTestHardwareDistanceAndStatsBlocks) {
    load("<effect name='near'>" + std::string(one_particle_effect) + "</effect><effect name='far'>" + one_particle_effect +
         "</effect><effect name='choose'><effect_selector>"
         "<effect name='never' physx='true'/>"
         "<effect name='near' physx='TRUE' max_dist='1000'/>"
         "<effect name='far'><statsblock_rule statsblock='missing' var_name='x' var_value='y'/></effect>"
         "</effect_selector></effect>"
         "<effect name='by_setting'><effect_selector>"
         "<effect name='near'><statsblock_rule statsblock='global' var_name='detail' var_value='high'/></effect>"
         "</effect_selector></effect>");
    const auto started = [this]() -> std::string {
        const auto& entries = manager.main_list().entries;
        if (entries.empty()) return "nothing";
        const auto& last = static_cast<const ParticleEffect::Instance&>(*entries.back().instance);
        return &last.effect() == manager.effect(manager.find_effect_id(idstring("near"))) ? "near" : "far";
    };
    Camera eye;
    Viewer viewer(eye);
    // max_dist holds at exactly 1000 and fails beyond; then a condition on
    // a missing block holds.
    for (const auto& [distance, chosen] : {std::pair{1000.0f, "near"}, std::pair{1000.5f, "far"}}) {
        eye.set_local_position({distance, 0, 0});
        eye.apply_animation();
        EffectSpawnParameters params;
        EXPECT_GT(manager.spawn_effect(idstring("choose"), params, {}, 0.0f, every_viewport, &viewer, &timer), 0);
        EXPECT_EQ(started(), chosen) << distance;
    }
    // Without a viewport the distance is 0.
    spawn("choose");
    EXPECT_EQ(started(), "near");

    StatsBlock global;
    manager.stats_blocks = [&global](idstring name) { return name == idstring("global") ? &global : nullptr; };
    EXPECT_GT(spawn("by_setting"), 0) << "a block without the variable lets the rule hold";
    const std::int32_t index = global.add_value(idstring("detail"), StatsBlock::kind_string);
    global.set_string_at(index, "low");
    EXPECT_EQ(spawn("by_setting"), -1);
    global.set_string_at(index, "high");
    EXPECT_GT(spawn("by_setting"), 0);

    KeptEffectHandlers kept;
    effect_handlers().physics_hardware_active = [] { return true; };
    const std::int32_t before = manager.last_instance_id();
    EXPECT_EQ(spawn("choose"), -1) << "the hardware rule wins and names an unknown effect";
    EXPECT_EQ(manager.last_instance_id(), before);
}

}  // namespace
}  // namespace kvr::test
