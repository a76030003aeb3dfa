#include "effects/effect_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "effect_test_support.h"
#include "effects/particles/particle_effect.h"
#include "physics/physics_handlers.h"
#include "render/viewport.h"

namespace kvr::test {
namespace {

using script::idstring;

// A particle effect of one particle shown as a halo.
std::string spark(const std::string& name, const std::string& attributes = "time='1'") {
    return "<effect name='" + name + "'><particle_effect " + attributes +
           "><visualizer type='halo'><data image='spark'/><assign_particle index='0'/></visualizer>"
           "</particle_effect></effect>";
}

using EffectManagerTest = EffectTest;

TEST_F(EffectManagerTest, EffectsOfAFileTakeIdsInTheOrderOfTheirNames) {
    // Interned in this order, written the other way round.
    const idstring first("ids_first");
    const idstring second("ids_second");
    load(spark("ids_second") + spark("ids_first"));
    EXPECT_EQ(manager.find_effect_id(first), 0);
    EXPECT_EQ(manager.find_effect_id(second), 1);
    EXPECT_EQ(manager.effect_name(1), second);
    EXPECT_EQ(manager.find_effect_id(idstring("no_such_effect")), -1);
    EXPECT_EQ(spawn("no_such_effect"), -1);
    EXPECT_EQ(manager.spawn_effect_by_id(2, {}), -1);
    EXPECT_EQ(manager.spawn_effect_by_id(-1, {}), -1);
}

TEST_F(EffectManagerTest, FilesAndSubFoldersLoadWithLaterDefinitionsTakingTheName) {
    write("e_a.xml", spark("shared") + "<effect name='twice'><empty_effect/></effect>" + spark("twice"));
    tree_.write("data/effects/fire/e_b.xml", "<effects>" + spark("shared") + spark("in_sub_folder") + "</effects>");
    tree_.write("data/effects/fire/deeper/e_c.xml", "<effects>" + spark("too_deep") + "</effects>");
    tree_.write("data/effects/e_broken.xml", "<effects><effect name='x'>");
    tree_.write("data/effects/other.xml", "<effects>" + spark("not_an_effect_file") + "</effects>");
    testing::internal::CaptureStderr();
    load();
    // A broken file and a file of effects under another name are said.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[Effects] Cannot read the effect file "), std::string::npos) << said;
    EXPECT_NE(said.find("e_broken.xml (1): "), std::string::npos) << said;
    EXPECT_NE(
        said.find("other.xml holds effects but is not read: only files named e_*.xml (effects) and p_*.xml "
                  "(physics effects) are (rename it e_other.xml)"),
        std::string::npos)
        << said;
    EXPECT_EQ(manager.effect_count(), 4);
    // The later file's definition answers to the name; the earlier keeps its id.
    EXPECT_EQ(manager.find_effect_id(idstring("shared")), 2);
    EXPECT_EQ(manager.effect_name(0), idstring("shared"));
    EXPECT_NE(manager.find_effect_id(idstring("in_sub_folder")), -1);
    EXPECT_EQ(manager.find_effect_id(idstring("too_deep")), -1);
    EXPECT_EQ(manager.find_effect_id(idstring("not_an_effect_file")), -1);
    // The first of a name within a file wins: an empty effect, which never starts.
    EXPECT_EQ(spawn("twice"), -1);
}

TEST_F(EffectManagerTest, ABrokenEffectDropsAlone) {
    load("<effect name='broken'><particle_effect/></effect>" + spark("good") +
         "<effect><particle_effect/></effect><other name='ignored'/>");
    EXPECT_EQ(manager.effect_count(), 1);
    EXPECT_EQ(manager.find_effect_id(idstring("broken")), -1);
    EXPECT_GT(spawn("good"), 0);
}

// An element of no kind is said once, at its line, with what comes of it;
// nothing below it is said again as not read.
TEST_F(EffectManagerTest, ElementsAndVisualizersOfNoKindAreSaidWithWhatComesOfThem) {
    const std::string halo =
        "<visualizer type='halo'><data image='spark'/><assign_particle index='0'/></visualizer>";
    const std::string particle = "<particle_effect time='1'>" + halo + "</particle_effect>";
    const struct {
        std::string effect;
        std::string said;
        const char* name;
        bool made;
    } cases[] = {
        {"<effect name='e1'>" + particle +
             "\n<simple_halo_grp image='x'><simple_halo/></simple_halo_grp></effect>",
         "[Effects] \\data\\effects\\e_test.xml(2): <simple_halo_grp> is no kind of effect; the <effect> "
         "that holds it "
         "is dropped (did you mean <simple_halo_group>?)\n",
         "e1", false},
        {"<effect name='e2'>\n<partcle_effect time='1'/>" + particle + "</effect>",
         "[Effects] \\data\\effects\\e_test.xml(2): <partcle_effect> is no kind of effect; it is left out "
         "(did you "
         "mean <particle_effect>?)\n",
         "e2", true},
        {"<effect name='e3'><particle_effect time='1'>\n<visualizer type='haloo'><data image='x'/>"
         "<assign_particle index='0'/></visualizer>" +
             halo + "</particle_effect></effect>",
         "[Effects] \\data\\effects\\e_test.xml(2): type=\"haloo\" is no kind of visualizer; the visualizer "
         "is left out "
         "(did you mean halo?)\n",
         "e3", true},
        {"<effect name='e4'>" + particle + "<effect_randomizer>" + particle +
             "\n<empty/></effect_randomizer></effect>",
         "[Effects] \\data\\effects\\e_test.xml(2): <empty> is no kind of effect; the <effect_randomizer> "
         "that holds "
         "it makes nothing\n",
         "e4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        testing::internal::CaptureStderr();
        load(c.effect);
        std::string said = testing::internal::GetCapturedStderr();
        // The image named, which the test does not hold, is not the point.
        if (said.starts_with("[ImageParser]")) said.erase(0, said.find('\n') + 1);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(manager.find_effect_id(idstring(c.name)) >= 0, c.made);
    }
}

// Words no choice takes, and an effect of no length, are said with the
// words taken; the defaults stand.
TEST_F(EffectManagerTest, ChoicesAndLengthsThatAreNotTakenAreSaid) {
    testing::internal::CaptureStderr();
    load(
        "<effect name='odd'><particle_effect time='0' normal_align='velocty'><visualizer type='halo'>"
        "<data image='spark' blend='norml' billboard_type='axiel_z'/><assign_particle "
        "index='0'/></visualizer>"
        "</particle_effect><simple_halo_group image='dust' type='normal_facng'><simple_halo time='1'/>"
        "</simple_halo_group></effect>");
    const std::string said = testing::internal::GetCapturedStderr();
    for (const char* text : {
             "time=\"0\" is not above 0; it is ignored",
             "normal_align=\"velocty\" is none of velocity; it is ignored",
             "blend=\"norml\" is none of normal, premultiplied, add, add_no_alpha; it is ignored",
             "billboard_type=\"axiel_z\" is none of axial_z, axialz_locked, normal, normal_locked, "
             "normal_facing, "
             "screen_aligned; it is ignored",
             "type=\"normal_facng\" is none of axial_z, axialz_locked, normal, normal_locked, normal_facing; "
             "it is "
             "ignored",
         })
        EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
    EXPECT_NE(manager.find_effect_id(idstring("odd")), -1);
}

TEST_F(EffectManagerTest, InstanceIdsGrowOverTheWholeRunAndFailedStartsUseNone) {
    load(spark("spark") + "<effect name='nothing'><empty_effect/></effect>");
    EXPECT_EQ(spawn("spark"), 1);
    EXPECT_EQ(spawn("nothing"), -1);
    EXPECT_EQ(spawn("spark"), 2);
    EXPECT_EQ(manager.main_list().entries.size(), 2u);
    manager.kill_all_effects();
    EXPECT_TRUE(manager.main_list().entries.empty());
    EXPECT_EQ(spawn("spark"), 3);
    EXPECT_TRUE(manager.stop_effect(3));
    EXPECT_FALSE(manager.stop_effect(3));
}

TEST_F(EffectManagerTest, InstancesEndWithTheirTimeOrTheirTimer) {
    load(spark("spark", "time='0.5'"));
    spawn("spark");
    auto own = std::make_unique<Timer>();
    EffectSpawnParameters params;
    manager.spawn_effect(idstring("spark"), params, {}, 0.0f, every_viewport, nullptr, own.get());
    step(0.25f);
    EXPECT_EQ(manager.main_list().entries.size(), 2u);
    own.reset();
    // Drawn before the next update: the instance whose timer went is not
    // asked for its time.
    draw();
    step(0.0f);
    ASSERT_EQ(manager.main_list().entries.size(), 1u) << "its timer is gone";
    step(0.3f);
    EXPECT_TRUE(manager.main_list().entries.empty()) << "its time is over";
}

TEST_F(EffectManagerTest, ATimerSetBackIsTakenAsAPauseNotAsTimeGoingBackwards) {
    // One spark of 1 s alone, in a group and in a delayed group.
    const std::string particles =
        "<particle_effect time='1'><visualizer type='halo'><assign_particle index='0'/></visualizer>"
        "</particle_effect>";
    load(spark("alone") + "<effect name='grouped'>" + particles + particles + "</effect>" +
         "<effect name='delayed' delay='0.25'>" + particles + particles + "</effect>");
    for (const char* name : {"alone", "grouped", "delayed"}) {
        SCOPED_TRACE(name);
        manager.kill_all_effects();
        timer.reset();
        step(10.0f);
        ASSERT_GT(spawn(name), 0);
        step(0.1f);
        step(0.4f);
        timer.reset();
        step(0.0f);
        ASSERT_EQ(manager.main_list().entries.size(), 1u) << "half its life is left";
        // A script pausing it right after the timer went back keeps its time too.
        timer.reset();
        manager.main_list().entries[0].instance->pause();
        manager.main_list().entries[0].instance->resume();
        step(0.4f);
        ASSERT_EQ(manager.main_list().entries.size(), 1u);
        // The lost time does not lengthen its life.
        step(std::string_view(name) == "delayed" ? 0.7f : 0.2f);
        EXPECT_TRUE(manager.main_list().entries.empty());
    }
}

TEST_F(EffectManagerTest, AnInstanceLimitStopsTheOldestOfTheRecentStarts) {
    load("<effect name='limited' max_nr_instances='2'><particle_effect><visualizer type='halo'>"
         "<assign_particle index='0'/></visualizer></particle_effect></effect>");
    const std::int32_t first = spawn("limited");
    spawn("limited");
    spawn("limited");
    ASSERT_EQ(manager.main_list().entries.size(), 2u);
    for (const auto& entry : manager.main_list().entries) EXPECT_NE(entry.id, first);
    // The oldest recent start ended on its own: the next start stops nothing.
    step(2.0f);
    spawn("limited");
    spawn("limited");
    EXPECT_EQ(manager.main_list().entries.size(), 2u);
}

TEST_F(EffectManagerTest, SelectorsRedirectAndACycleStartsNothing) {
    load(spark("spark") +
         "<effect name='pick'><effect_selector><effect name='spark'/></effect_selector></effect>"
         "<effect name='loop'><effect_selector><effect name='loop'/></effect_selector></effect>"
         "<effect name='unknown'><effect_selector><effect name='nowhere'/></effect_selector></effect>");
    EXPECT_EQ(spawn("pick"), 1);
    ASSERT_EQ(manager.main_list().entries.size(), 1u);
    EXPECT_TRUE(manager.main_list().entries[0].instance->is_kind_of(EffectClasses::ParticleEffect::Instance::class_id));
    EXPECT_EQ(spawn("loop"), -1);
    EXPECT_EQ(spawn("unknown"), -1);
}

TEST_F(EffectManagerTest, ParticleInstancesAreDrawnFromFarToNear) {
    load(spark("spark"));
    // The camera looks along -z: -100 is nearer than -300.
    spawn("spark", {0, 0, -100});
    spawn("spark", {0, 0, -300});
    spawn("spark", {0, 0, -200});
    step(0.1f);
    const auto draws = draw();
    ASSERT_EQ(draws.size(), 1u) << "one group for one texture, blend and alignment";
    ASSERT_EQ(quads().size(), 3u);
    EXPECT_EQ(quads()[0].position.z, -300.0f);
    EXPECT_EQ(quads()[1].position.z, -200.0f);
    EXPECT_EQ(quads()[2].position.z, -100.0f);
    manager.visible = false;
    EXPECT_TRUE(draw().empty());
}

TEST_F(EffectManagerTest, ViewportEffectsAreDrawnAndUpdatedOnlyWhereTheyBelong) {
    load(spark("spark", "time='1'"));
    SimpleViewPort mine;
    SimpleViewPort other;
    EffectSpawnParameters params;
    manager.spawn_effect(idstring("spark"), params, {}, 0.0f, only_viewport, &mine, &timer);
    manager.spawn_effect(idstring("spark"), params, {}, 0.0f, except_viewport, &mine, &timer);
    ASSERT_EQ(manager.viewport_lists().size(), 2u);
    EXPECT_TRUE(manager.main_list().entries.empty());
    timer.advance(0.1f);
    manager.update();
    environment.viewport = &other;
    EXPECT_EQ(draw().size(), 1u) << "only the list that excludes the other viewport";
    environment.viewport = &mine;
    EXPECT_EQ(draw().size(), 1u);
    // Each list has its own group.
    EXPECT_EQ(manager.billboard_groups().size(), 2u);
    // An update that no drawing follows leaves the lists as they were.
    timer.advance(5.0f);
    manager.update();
    EXPECT_EQ(manager.viewport_lists()[0].first->entries.size(), 1u);
    draw();
    EXPECT_TRUE(manager.viewport_lists()[0].first->entries.empty());
    environment.viewport = nullptr;
    manager.kill_all_effects();
    EXPECT_TRUE(manager.viewport_lists().empty());
}

TEST_F(EffectManagerTest, BodiesFindAndStartEffectsThroughThePhysicsHandlers) {
    load(spark("splash"));
    const PhysicsHandlers& handlers = physics_handlers();
    ASSERT_TRUE(handlers.find_effect);
    const std::int32_t id = handlers.find_effect(idstring("splash"));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(handlers.find_effect(idstring("no_such_effect")), -1);
    handlers.spawn_effect(id, {1, 2, 3}, {0, 0, 1});
    ASSERT_EQ(manager.main_list().entries.size(), 1u);
    const auto* particles =
        static_cast<const EffectClasses::ParticleEffect::Instance*>(manager.main_list().entries[0].instance);
    EXPECT_EQ(particles->spawn_position(), (Vector3{1, 2, 3}));
}

TEST_F(EffectManagerTest, BillboardGroupsAreOrderedByTheWeightsOfTheirEffects) {
    // Two samples of the key: 150 - 50 w + 0.05 w n with w = 1, n = 0 and 1.
    load("<effect name='a' visualizer_order_weight='1'><particle_effect>"
         "<visualizer type='halo'><data image='x'/><assign_particle index='0'/></visualizer>"
         "<visualizer type='halo'><data image='x'/><assign_particle index='0'/></visualizer>"
         "</particle_effect></effect>");
    const BillboardKey key = manager.billboard_key(idstring("x"), 2, 0, {});
    EXPECT_EQ(key.render_template, idstring("Halo"));
    EXPECT_EQ(manager.billboard_order(key), 100);
    EXPECT_EQ(manager.billboard_order(manager.billboard_key(idstring("y"), 2, 0, {})), 0);
    spawn("a");
    ASSERT_EQ(manager.billboard_groups().size(), 1u);
    EXPECT_EQ(manager.billboard_groups()[0]->sort_depth, 200.0f);
}

// Weights that are not finite are no weights (the default 0 stands); a
// finite one past any order saturates it.
TEST_F(EffectManagerTest, OrderWeightsBeyondAnyOrderAreBounded) {
    const struct {
        const char* weight;
        std::int32_t order;
    } cases[] = {{"nan", 149}, {"inf", 149}, {"-inf", 149}, {"1e30", INT32_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        testing::internal::CaptureStderr();
        load(std::string("<effect name='a' visualizer_order_weight='") + c.weight +
             "'><particle_effect><visualizer type='halo'><data image='x'/><assign_particle index='0'/>"
             "</visualizer></particle_effect></effect>");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(manager.billboard_order(manager.billboard_key(idstring("x"), 2, 0, {})), c.order);
    }
    // The group's depth, 300 less the saturated order, leaves 32 bits.
    spawn("a");
    ASSERT_EQ(manager.billboard_groups().size(), 1u);
    EXPECT_EQ(manager.billboard_groups()[0]->sort_depth, 300.0f + 2147483648.0f);
}

}  // namespace
}  // namespace kvr::test
