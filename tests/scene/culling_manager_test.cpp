#include "scene/culling_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "scene/culling_test_support.h"
#include "scene/occluder_manager.h"

namespace kvr::test {
namespace {

using culling_manager::CullingManager;
using culling_manager::Group;
using Kind = culling_manager::DrawableKinds::Kind;

struct CullingManagerTest : ::testing::Test, CullingView {
    std::vector<std::string> collected(CullingManager& manager, std::uint32_t flags = 0, bool keep = false) {
        std::vector<Renderable*> list;
        manager.collect(list, &camera, flags, keep);
        return names(list);
    }

    InstalledKinds installed;
    TestKinds& kinds = *installed.kinds;
};

TEST_F(CullingManagerTest, TheViewTestCullsSpheresOutsideAndBoxesBehindAPlane) {
    struct Case {
        const char* name;
        Vector3 at;
        float half;
        float radius;
        bool drawn;
    };
    // The near plane lies at z = -10, facing -z.
    const std::vector<Case> cases = {
        {"well in front", {0, 0, -500}, 10, -1, true},
        {"behind the camera", {0, 0, 500}, 10, -1, false},
        {"a sphere outside needs no box test", {0, 0, 500}, 1000, 1, false},
        {"straddling, the box only touches the plane", {0, 0, -5}, 5, 20, false},
        {"straddling, the box reaches through", {0, 0, -5}, 6, 20, true},
        {"straddling a side plane, box outside", {5000, 0, -500}, 10, 4600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crate crate("crate", c.at, c.half, c.radius);
        CullingManager manager;
        std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
        group->add_object(&crate);
        EXPECT_EQ(collected(manager), c.drawn ? std::vector<std::string>{"crate"} : std::vector<std::string>{});
    }
}

TEST_F(CullingManagerTest, RecordsFollowTheirObjectsAndThePassOfTheViewport) {
    Crate first("first"), both("both"), second("second");
    Overlay overlay;
    CullingManager manager;
    std::unique_ptr<Group> one(manager.create_group(nullptr, 1, true));
    std::unique_ptr<Group> three(manager.create_group(nullptr, 3, true));
    std::unique_ptr<Group> two(manager.create_group(nullptr, 2, true));
    one->add_object(&first);
    three->add_object(&both);
    three->add_object(&overlay);
    two->add_object(&second);

    // Unbounded renderables come after the records.
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"first", "both", "?"}));
    environment.viewport = &viewports.faroptic_view;
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"both", "second", "?"}));
    environment.viewport = nullptr;
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"both", "second", "?"}));
    environment.viewport = &viewports.default_view;

    // A record follows its object's transform.
    first.move_to({0, 0, 500});
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"both", "?"}));
    // Hidden and shown: its record goes and comes back, at the end.
    both.set_visibility(false);
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"?"}));
    both.set_visibility(true);
    first.move_to({0, 0, -500});
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"first", "both", "?"}));

    // Collecting appends, in the order render draws.
    std::vector<Renderable*> list{&overlay};
    manager.collect(list, &camera, 0, false);
    EXPECT_EQ(names(list), (std::vector<std::string>{"?", "first", "both", "?"}));
    manager.render(nullptr, &camera, 0, false);
    EXPECT_EQ(first.draws + both.draws + overlay.draws, 3);

    // Without a camera nothing at all.
    list.clear();
    manager.collect(list, nullptr, 2, false);
    EXPECT_TRUE(list.empty());
}

TEST_F(CullingManagerTest, ARemovalTakesTheFirstRecordAndMovesTheLastIntoItsPlace) {
    Crate a("a"), b("b"), c("c");
    CullingManager manager;
    for (Crate* crate : {&a, &b, &a, &c}) manager.add_record(crate, nullptr, 1, false, false);
    manager.remove_record(&a, 1);
    std::vector<std::string> order;
    for (const auto& record : manager.pass(1).objects) order.push_back(dynamic_cast<Crate*>(record.object)->name_text);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(a.subscribers().size(), 1u);
    manager.remove_record(&a, 1);
    manager.remove_record(&a, 1);  // none left: nothing
    EXPECT_TRUE(a.subscribers().empty());
    EXPECT_EQ(b.subscribers().size(), 1u);
    EXPECT_EQ(manager.find_record(&b)->object, &b);
    EXPECT_EQ(manager.find_record(&a), nullptr);
}

TEST_F(CullingManagerTest, ShadowCasterVisitsTakeTheCasterListsAndCastingModelsOnly) {
    Crate caster("caster"), plain("plain"), owner("owner"), member_caster("member_caster"), member_plain("member_plain");
    Overlay overlay;
    kinds[&caster] = {Kind::model, true};
    kinds[&plain] = {Kind::model, false};
    kinds[&member_caster] = {Kind::model, true};
    kinds[&member_plain] = {Kind::model, false};
    CullingManager manager;
    std::unique_ptr<Group> loose(manager.create_group(nullptr, 1, true));
    loose->add_object(&caster);
    loose->add_object(&plain);
    loose->add_object(&overlay);
    std::unique_ptr<Group> owned(manager.create_group(&owner, 1, false));
    owned->add_object(&member_caster);
    owned->add_object(&member_plain);
    owned->set_enabled(true, true);

    EXPECT_EQ(collected(manager, CullingManager::shadow_casters_flag),
              (std::vector<std::string>{"caster", "member_caster"}));
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"caster", "plain", "member_caster", "member_plain", "?"}));
}

TEST_F(CullingManagerTest, AGroupWithOwnerIsCulledAsOne) {
    Crate owner("owner", {0, 0, -500}), near("near", {0, 0, -500}), wide("wide", {3000, 0, -500}),
        hidden("hidden", {0, 0, -500});
    hidden.set_visibility(false);
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(&owner, 1, false));
    for (Crate* member : {&near, &wide, &hidden}) group->add_object(member);
    group->update_bounds();
    group->set_enabled(true, true);
    // The member outside the view comes with the group; the owner stands
    // for the group and is no member.
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"near", "wide"}));
    EXPECT_EQ(group->volume().max.x, 3010.0f);
    EXPECT_EQ(near.render_value(), wide.render_value());
    EXPECT_EQ(owner.render_value(), near.render_value());

    // The record follows its owner (whose members would move with it).
    owner.move_to({0, 0, 500});
    EXPECT_TRUE(collected(manager).empty());
}

TEST_F(CullingManagerTest, LevelOfDetailRecordsDrawTheirCurrentLevel) {
    Crate lod("lod"), level("level");
    kinds[&lod] = {Kind::level_of_detail};
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    group->add_object(&lod);
    EXPECT_TRUE(collected(manager).empty());  // no level
    kinds[&lod].level = &level;
    level.set_visibility(false);
    EXPECT_TRUE(collected(manager).empty());
    level.set_visibility(true);
    EXPECT_EQ(collected(manager, 0, true), (std::vector<std::string>{"level"}));
    EXPECT_TRUE(kinds[&lod].last_keep);
    EXPECT_TRUE(kinds[&lod].skip_view_test);
}

TEST_F(CullingManagerTest, OccludersHideSpheresInsideAndBoxesInsideWhenTheSphereIsCut) {
    // A cube of half size 50 around (0, 0, -500), as occluder planes.
    OccluderManager occluders;
    occluders.set_volumes({{{{1, 0, 0}, 50},
                            {{-1, 0, 0}, 50},
                            {{0, 1, 0}, 50},
                            {{0, -1, 0}, 50},
                            {{0, 0, 1}, -450},
                            {{0, 0, -1}, 550}}});
    environment.occluder_manager = &occluders;
    struct Case {
        const char* name;
        float half;
        float radius;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"sphere inside", 10, -1, false},
        {"sphere cut, box inside", 10, 80, false},
        {"sphere cut, box reaching out", 60, 80, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crate crate("crate", {0, 0, -500}, c.half, c.radius);
        CullingManager manager;
        std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
        group->add_object(&crate);
        EXPECT_EQ(collected(manager).size(), c.drawn ? 1u : 0u);
    }
}

TEST_F(CullingManagerTest, RecordsFollowTheirObjectsThroughEveryKindOfMove) {
    auto translation = [](Vector3 at) {
        Matrix4 m;
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        return m;
    };
    struct Case {
        const char* name;
        std::function<void(Crate&, Vector3)> move;
    };
    const std::vector<Case> cases = {
        {"a root placed at once", [&](Crate& c, Vector3 at) { c.set_and_update_world_transform(translation(at)); }},
        {"a local transform, then the world's",
         [&](Crate& c, Vector3 at) {
             c.set_local_transform(translation(at));
             c.update_world_transform();
         }},
        {"animated", [](Crate& c, Vector3 at) { c.move_to(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crate crate("crate");
        CullingManager manager;
        std::unique_ptr<Group> group(manager.create_group(nullptr, 3, true));
        group->add_object(&crate);
        c.move(crate, {0, 0, 500});
        EXPECT_TRUE(collected(manager).empty());
        c.move(crate, {0, 0, -500});
        EXPECT_EQ(collected(manager), std::vector<std::string>{"crate"});
        environment.viewport = &viewports.faroptic_view;
        c.move(crate, {0, 0, 500});
        EXPECT_TRUE(collected(manager).empty());
        environment.viewport = &viewports.default_view;
    }

    // A child follows its parent once it is updated; a node that moved
    // and left its group moves no record.
    Crate parent("parent"), child("child", {0, 0, 0});
    child.set_parent(&parent);
    child.apply_animation();
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    group->add_object(&child);
    EXPECT_EQ(collected(manager), std::vector<std::string>{"child"});
    parent.move_to({0, 0, 500});
    parent.apply_animation_recursive();
    EXPECT_TRUE(collected(manager).empty());
    group->remove_object(&child, false);
    parent.move_to({0, 0, -500});
    parent.apply_animation_recursive();
    EXPECT_TRUE(collected(manager).empty());
}

TEST_F(CullingManagerTest, ABoundsChangeReachesTheTestedSphere) {
    // A crate behind the near plane whose sphere first reaches nothing.
    Crate crate("crate", {0, 0, 20}, 1, 1);
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    group->add_object(&crate);
    EXPECT_TRUE(collected(manager).empty());
    crate.volume.min = {-100, -100, -100};
    crate.volume.max = {100, 100, 100};
    crate.volume.radius = 174;
    crate.EventPublisher::publish(event_code::bounds_changed);
    EXPECT_EQ(collected(manager), std::vector<std::string>{"crate"});
}

// A crate whose drawing runs a callback.
class CallingCrate : public Crate {
public:
    using Crate::Crate;
    void render(RenderDevice* device) override {
        Crate::render(device);
        if (on_render) on_render();
    }
    std::function<void()> on_render;
};

TEST_F(CullingManagerTest, WhatADrawChangesIsSeenByTheRestOfTheVisit) {
    CallingCrate first("first");
    Crate removed("removed"), leaving("leaving"), arriving("arriving", {0, 0, 500}), last("last");
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    for (Crate* crate : std::initializer_list<Crate*>{&first, &removed, &leaving, &arriving, &last})
        group->add_object(crate);
    // Moves alone.
    first.on_render = [&] {
        leaving.move_to({0, 0, 500});
        arriving.move_to({0, 0, -500});
    };
    manager.render(nullptr, &camera, 0, false);
    EXPECT_EQ(leaving.draws, 0);
    EXPECT_EQ(arriving.draws, 1);
    // A removal: the last record takes its place, and is still drawn.
    first.on_render = [&] {
        group->remove_object(&removed, false);
        first.on_render = nullptr;
    };
    manager.render(nullptr, &camera, 0, false);
    EXPECT_EQ(first.draws, 2);
    EXPECT_EQ(removed.draws, 1);
    EXPECT_EQ(arriving.draws, 2);
    EXPECT_EQ(last.draws, 2);
}

// The visit tests records a stretch ahead of those it draws: what a draw
// changes there is seen too.
TEST_F(CullingManagerTest, WhatADrawChangesFarAheadIsSeenByTheRestOfTheVisit) {
    constexpr int count = 2000;
    CallingCrate first("first");
    std::vector<std::unique_ptr<Crate>> crates;
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    group->add_object(&first);
    for (int i = 1; i < count; ++i) {
        crates.push_back(std::make_unique<Crate>("crate", Vector3{0, 0, i == 1500 ? 500.0f : -500.0f}));
        group->add_object(crates.back().get());
    }
    Crate& leaving = *crates[1200 - 1];
    Crate& arriving = *crates[1500 - 1];
    Crate& removed = *crates[1800 - 1];
    Crate& last = *crates.back();
    first.on_render = [&] {
        leaving.move_to({0, 0, 500});
        arriving.move_to({0, 0, -500});
        // The last record takes the removed one's place, and is still drawn.
        group->remove_object(&removed, false);
    };
    manager.render(nullptr, &camera, 0, false);
    EXPECT_EQ(leaving.draws, 0);
    EXPECT_EQ(arriving.draws, 1);
    EXPECT_EQ(removed.draws, 0);
    EXPECT_EQ(last.draws, 1);
    int drawn = first.draws;
    for (const auto& crate : crates) drawn += crate->draws;
    EXPECT_EQ(drawn, count - 2);
    group.reset();
}

// A member's drawing can end the group's owner (an effect surface's spawn
// makes a unit whose scripts end the unit the surface rides): the visit
// reads nothing more of the group.
TEST_F(CullingManagerTest, AGroupThatGoesWhileAMemberDrawsIsLeftThere) {
    Crate owner("owner", {0, 0, -500}), after("after", {0, 0, -500});
    CallingCrate ending("ending", {0, 0, -500});
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(&owner, 1, false));
    for (Crate* member : std::initializer_list<Crate*>{&ending, &after}) group->add_object(member);
    group->update_bounds();
    group->set_enabled(true, true);
    ending.on_render = [&] { group.reset(); };
    manager.render(nullptr, &camera, 0, false);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(ending.draws, 1);
    EXPECT_EQ(after.draws, 0);
}

TEST_F(CullingManagerTest, LongListsKeepTheirOrderAcrossTheirWholeLength) {
    // Far more records than a visit tests at a time, every third behind the
    // camera and every fifth cut by the near plane with its box behind it.
    constexpr int count = 2500;
    std::vector<std::unique_ptr<Crate>> crates;
    std::vector<std::string> expected;
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    for (int i = 0; i < count; ++i) {
        const std::string name = std::to_string(i);
        if (i % 3 == 0) {
            crates.push_back(std::make_unique<Crate>(name.c_str(), Vector3{0, 0, 500}));
        } else if (i % 5 == 0) {
            crates.push_back(std::make_unique<Crate>(name.c_str(), Vector3{0, 0, -5}, 5, 20));
        } else {
            crates.push_back(std::make_unique<Crate>(name.c_str(), Vector3{static_cast<float>(i % 7) * 10, 0, -500}));
            expected.push_back(name);
        }
        group->add_object(crates.back().get());
    }
    // The names are the crates' own: the test support reads them.
    EXPECT_EQ(collected(manager), expected);
    group.reset();
}

TEST_F(CullingManagerTest, RecordsTestedFourAtATimeGetTheVerdictsTheyGetAlone) {
    // Crates about the near plane, the view's edges and an occluder cube
    // of half size 50 around (0, 0, -500): each is visited alone (the
    // visit's one-record path) and among all (four at a time).
    OccluderManager occluders;
    occluders.set_volumes({{{{1, 0, 0}, 50},
                            {{-1, 0, 0}, 50},
                            {{0, 1, 0}, 50},
                            {{0, -1, 0}, 50},
                            {{0, 0, 1}, -450},
                            {{0, 0, -1}, 550}}});
    environment.occluder_manager = &occluders;
    std::vector<std::unique_ptr<Crate>> crates;
    for (float x : {-20000.0f, -520.0f, -60.0f, 0.0f, 45.0f, 480.0f}) {
        for (float z : {600.0f, -5.0f, -12.0f, -440.0f, -500.0f, -9990.0f}) {
            for (float half : {5.0f, 40.0f, 70.0f}) {
                for (float radius : {-1.0f, 1.0f, 80.0f}) {
                    const std::string name = std::to_string(crates.size());
                    crates.push_back(std::make_unique<Crate>(name.c_str(), Vector3{x, 0, z}, half, radius));
                }
            }
        }
    }
    std::vector<std::string> alone;
    for (auto& crate : crates) {
        CullingManager manager;
        std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
        group->add_object(crate.get());
        const std::vector<std::string> drawn = collected(manager);
        alone.insert(alone.end(), drawn.begin(), drawn.end());
    }
    EXPECT_GT(alone.size(), 20u);
    EXPECT_LT(alone.size(), crates.size() - 20);
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    for (auto& crate : crates) group->add_object(crate.get());
    EXPECT_EQ(collected(manager), alone);
}

// --- Groups ----------------------------------------------------------------------------

TEST_F(CullingManagerTest, AModelJoiningAnEnabledGroupIsRegisteredAndGetsItsList) {
    Crate model("model");
    kinds[&model] = {Kind::model, true, true};
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 3, true));
    EXPECT_TRUE(group->add_object(&model));
    EXPECT_FALSE(group->add_object(&model));
    for (int pass : {1, 2}) {
        ASSERT_EQ(manager.pass(pass).objects.size(), 1u);
        EXPECT_TRUE(manager.pass(pass).objects[0].per_frame_lights);
        EXPECT_EQ(manager.pass(pass).shadow_casters.size(), 1u);
    }
    ASSERT_EQ(group->light_lists().size(), 1u);
    EXPECT_EQ(model.render_value(), group->light_lists()[0].get());
    EXPECT_TRUE(kinds[&model].skip_view_test);

    // Hidden: gone; shown again: back without per-frame lights.
    model.set_visibility(false);
    EXPECT_TRUE(manager.pass(1).objects.empty());
    EXPECT_TRUE(manager.pass(1).shadow_casters.empty());
    model.set_visibility(true);
    ASSERT_EQ(manager.pass(1).objects.size(), 1u);
    EXPECT_FALSE(manager.pass(1).objects[0].per_frame_lights);

    // A group that goes takes its records and its lists with it.
    group.reset();
    EXPECT_TRUE(manager.pass(1).objects.empty());
    EXPECT_TRUE(manager.pass(2).shadow_casters.empty());
    EXPECT_EQ(model.render_value(), nullptr);
    EXPECT_TRUE(model.subscribers().empty());
    EXPECT_TRUE(manager.groups().empty());
}

TEST_F(CullingManagerTest, ADisabledGroupHandsItsListsWhenEnabled) {
    Crate model("model"), node("node");
    Overlay overlay;
    kinds[&model] = {Kind::model};
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, false));
    for (Renderable* member : std::initializer_list<Renderable*>{&model, &node, &overlay}) group->add_object(member);
    EXPECT_EQ(model.render_value(), nullptr);
    EXPECT_TRUE(collected(manager).empty());
    group->set_enabled(true, true);
    EXPECT_EQ(model.render_value(), group->light_lists()[0].get());
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"model", "node", "?"}));
    group->set_enabled(false, false);
    EXPECT_TRUE(collected(manager).empty());

    // Plain nodes and bare renderables joining an enabled group are drawn
    // at once as well.
    Crate late("late");
    Overlay late_overlay;
    group->set_enabled(true, false);
    group->add_object(&late);
    group->add_object(&late_overlay);
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"model", "node", "late", "?", "?"}));
    EXPECT_TRUE(group->remove_object(&late, true));
    EXPECT_FALSE(group->remove_object(&late, true));
    EXPECT_TRUE(group->remove_object(&late_overlay, true));
    EXPECT_EQ(collected(manager), (std::vector<std::string>{"model", "node", "?"}));
}

TEST_F(CullingManagerTest, GroupBoundsAreTheMembersBoxInTheOwnersSpace) {
    Crate owner("owner", {100, 0, -500}), left("left", {50, 0, -500}), right("right", {180, 0, -500});
    CullingManager manager;
    std::unique_ptr<Group> empty(manager.create_group(&owner, 1, true));
    EXPECT_EQ(empty->volume().min, Vector3(1, 1, 1));
    EXPECT_EQ(empty->volume().max, Vector3(-1, -1, -1));
    EXPECT_FLOAT_EQ(empty->volume().radius, std::sqrt(3.0f));
    empty.reset();

    std::unique_ptr<Group> group(manager.create_group(&owner, 1, true));
    group->add_object(&left);
    group->add_object(&right);
    group->update_bounds();
    EXPECT_EQ(group->volume().min, Vector3(-60, -10, -10));
    EXPECT_EQ(group->volume().max, Vector3(90, 10, 10));
    EXPECT_FLOAT_EQ(group->volume().radius, std::sqrt(90.0f * 90.0f + 200.0f));
    EXPECT_EQ(manager.find_record(&owner)->volume.max, Vector3(90, 10, 10));

    // The other group's members leave this one, bounds refreshed once.
    std::unique_ptr<Group> other(manager.create_group(nullptr, 1, false));
    other->add_object(&right);
    group->remove_objects_of(*other);
    EXPECT_EQ(group->visible_members(), std::vector<Renderable*>{&left});
    EXPECT_EQ(group->volume().max, Vector3(-40, 10, 10));
}

// Every record of the owner takes the group's bounds: the second pass's and
// the shadow casters' as well as the first pass's objects.
TEST_F(CullingManagerTest, EveryRecordOfTheOwnerTakesTheGroupsBounds) {
    Crate owner("owner", {3000, 0, -500}), member("member", {0, 0, -500});
    kinds[&member] = {Kind::model, true};
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(&owner, 3, true));
    group->add_object(&member);
    group->update_bounds();
    // The owner stands outside the view; the group's bounds reach the
    // member inside it.
    const std::vector<std::string> drawn{"member"};
    for (ViewPort* viewport :
         std::initializer_list<ViewPort*>{&viewports.default_view, &viewports.faroptic_view}) {
        environment.viewport = viewport;
        EXPECT_EQ(collected(manager), drawn);
        EXPECT_EQ(collected(manager, CullingManager::shadow_casters_flag), drawn);
    }
    environment.viewport = &viewports.default_view;
}

TEST_F(CullingManagerTest, AMemberInBothListsIsRegisteredOnceAndLeavesWhole) {
    // The flag changes unannounced between two joins: the member is in both lists.
    Crate crate("crate");
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    crate.visible = false;
    group->add_object(&crate);
    crate.visible = true;
    group->add_object(&crate);
    crate.visible = false;
    crate.set_visibility(true);
    EXPECT_EQ(collected(manager), std::vector<std::string>{"crate"});
    EXPECT_EQ(group->visible_members(), std::vector<Renderable*>{&crate});
    EXPECT_TRUE(group->hidden_members().empty());
    EXPECT_TRUE(group->remove_object(&crate, false));
    EXPECT_TRUE(collected(manager).empty());
    EXPECT_TRUE(crate.subscribers().empty());
}

TEST_F(CullingManagerTest, ClearDetachesTheGroupsAndDropsTheRecords) {
    Crate crate("crate");
    auto manager = std::make_unique<CullingManager>();
    std::unique_ptr<Group> group(manager->create_group(nullptr, 1, true));
    group->add_object(&crate);
    manager->clear();
    EXPECT_EQ(group->manager(), nullptr);
    EXPECT_TRUE(manager->pass(1).objects.empty());
    EXPECT_TRUE(collected(*manager).empty());
    // The group still follows its member, registering nothing.
    crate.set_visibility(false);
    EXPECT_EQ(group->hidden_members(), std::vector<Renderable*>{&crate});
    crate.set_visibility(true);
    manager.reset();
    group.reset();
}

}  // namespace
}  // namespace kvr::test
