// A unit's part in the frame: the occlusion test's
// timing, the enabled and visible switches and the level-bounds check of
// the after-physics step.
#include "game/units/unit_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "animation/sets/animation_database.h"
#include "effects/surfaces/effect_surface.h"
#include "game/units/unit_manager_fixture.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_animator.h"
#include "scene/model/scene_model_definition.h"
#include "scene/object_3d.h"
#include "scene/occluder_manager.h"
#include "script/script_error.h"

namespace kvr {
namespace {

struct UnitUpdateTest : test::UnitManagerFixture {
    UnitUpdateTest() : UnitManagerFixture(TORVAN_TEST_DATA) {}
};

// The half-space z <= top as a one-plane volume.
occluder::Volume below(float top) { return {{Vector3(0, 0, 1), top}}; }

// Out of view, the full animation update comes every lod_period-th frame
// (the counter reaching 0); in view the counter stays.
TEST_F(UnitUpdateTest, OutOfViewUnitsCountFramesToTheirFullUpdate) {
    animation::AnimationDatabase::instance().read_definition_file("\\anims\\box_anims.xml");
    Unit* dancer = spawn("dancer");
    ASSERT_NE(dancer->scene_model()->animator(), nullptr);
    bool in_view = false;
    unit_update::services().in_view = [&](const Vector3&, float, float, float) { return in_view; };

    std::vector<std::int32_t> counters;
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_TRUE(unit_update::frame_update(*dancer));
        counters.push_back(dancer->lod_counter_);
    }
    EXPECT_EQ(counters, (std::vector<std::int32_t>{1, 2, 0, 1}));
    in_view = true;
    EXPECT_TRUE(unit_update::frame_update(*dancer));
    EXPECT_EQ(dancer->lod_counter_, 1);
    in_view = false;
    dancer->set_animation_lod(1, 500, 500, 10000);
    EXPECT_TRUE(unit_update::frame_update(*dancer));
    EXPECT_EQ(dancer->lod_counter_, 0);
    // A period below 1 is refused; the unit keeps counting by its own.
    for (const std::int32_t period : {0, -3})
        EXPECT_THROW(dancer->set_animation_lod(period, 1, 1, 1), script::TSError) << period;
    EXPECT_TRUE(unit_update::frame_update(*dancer));
    EXPECT_EQ(dancer->lod_counter_, 0);

    unit_update::services() = {};
}

TEST_F(UnitUpdateTest, OcclusionTimeGrowsOncePerFrameWithItsStepCapped) {
    Timer& main = TimerManager::instance().main;
    Timer saved;
    saved = main;
    OccluderManager occluders;
    occluders.set_volumes({below(1e6f)});
    unit_update::services().occluders = [&]() -> const OccluderManager* { return &occluders; };

    Unit* unit = spawn("soldier");
    main.advance(0.05f);
    EXPECT_TRUE(unit_update::occluded(*unit));
    EXPECT_FLOAT_EQ(unit_update::occlusion_time(*unit), 0.05f);
    // Twice in one frame adds the step once.
    EXPECT_FLOAT_EQ(unit_update::occlusion_time(*unit), 0.05f);
    // A long pause counts 0.3 s.
    main.advance(5.0f);
    EXPECT_FLOAT_EQ(unit_update::occlusion_time(*unit), 0.35f);
    // Uncovered: back to 0.
    occluders.set_volumes({below(-1e6f)});
    main.advance(0.05f);
    EXPECT_FALSE(unit_update::occluded(*unit));
    EXPECT_EQ(unit_update::occlusion_time(*unit), 0.0f);

    unit_update::services() = {};
    main = saved;
}

// A sphere that only crosses an occluder leaves the answer to the box; only
// the first six volumes count.
TEST_F(UnitUpdateTest, ACrossingSphereIsDecidedByTheBoxWithinTheFirstSixVolumes) {
    Timer& main = TimerManager::instance().main;
    Timer saved;
    saved = main;
    OccluderManager occluders;
    unit_update::services().occluders = [&]() -> const OccluderManager* { return &occluders; };

    Unit* unit = spawn("soldier");
    const BoundingVolume& bounds = unit->scene_model()->definition()->bounding_volume;
    const Vector3 centre = unit->world_position();
    float box_top = -1e30f;
    for (int k = 0; k < 8; ++k)
        box_top = std::max(box_top, Vector3::transform(bounds.corner(k), unit->world_matrix()).z);
    const float below_box = box_top - 0.5f * (box_top - centre.z);

    struct Case {
        const char* what;
        std::vector<occluder::Volume> volumes;
        bool occluded;
    };
    const std::vector<occluder::Volume> none(6, below(-1e6f));
    std::vector<occluder::Volume> seventh = none;
    seventh.push_back(below(1e6f));
    const Case cases[] = {
        {"box inside the crossed volume", {below(box_top)}, true},
        {"box sticks out of the crossed volume", {below(below_box)}, false},
        {"only a seventh volume covers it", seventh, false},
    };
    for (const Case& c : cases) {
        occluders.set_volumes(c.volumes);
        if (c.volumes.size() == 1) ASSERT_EQ(occluders.classify(centre, bounds.radius, 6), 1) << c.what;
        main.advance(0.05f);
        EXPECT_EQ(unit_update::occluded(*unit), c.occluded) << c.what;
    }

    unit_update::services() = {};
    main = saved;
}

TEST_F(UnitUpdateTest, EnablingAHiddenUnitKeepsItsModelHidden) {
    Unit* unit = spawn("soldier");
    unit_update::set_visible(*unit, false);
    EXPECT_FALSE(unit->scene_model()->is_visible());
    unit_update::set_enabled(*unit, false);
    EXPECT_FALSE(unit->scene_model()->is_active());
    unit_update::set_enabled(*unit, true);
    EXPECT_TRUE(unit->scene_model()->is_active());
    EXPECT_FALSE(unit->scene_model()->is_visible());
    EXPECT_TRUE(unit->visible() == false && unit->enabled());
}

TEST_F(UnitUpdateTest, AUnitOutsideTheLevelIsSwitchedOffAfterPhysics) {
    std::vector<std::string> log;
    Unit* inside = spawn("soldier", {0, 0, 0});
    Unit* outside = spawn("soldier", {0, 0, 5000});
    for (Unit* unit : {inside, outside}) {
        unit->attach_extension(new test::LogExtension(unit, log, unit == inside ? "inside" : "outside"), 0);
        unit->refresh_extension_update_flag();
    }
    unit_update::services().in_bounds = [](const Vector3& p) { return p.z <= 1000.0f; };

    manager->pre_update();
    manager->update();
    EXPECT_TRUE(inside->enabled());
    EXPECT_FALSE(outside->enabled());
    EXPECT_EQ(manager->enabled_units(), std::vector<Unit*>{inside});
    EXPECT_EQ(manager->updating_units(), std::vector<Unit*>{inside});
    // Switched off, not deleted; no further updates.
    EXPECT_EQ(manager->units().size(), 2u);
    log.clear();
    manager->pre_update();
    manager->update();
    EXPECT_EQ(log, std::vector<std::string>{"inside"});

    unit_update::services() = {};
}

// A unit's timer is its model's effect surfaces' clock too: on a paused
// timer they spawn nothing while the game's time runs, and the switch to a
// timer that lags behind the game's leaves no debt of time behind.
TEST_F(UnitUpdateTest, EffectSurfacesRunOnTheirUnitsTimer) {
    Unit* unit = spawn("sparkler");
    auto* surface = dynamic_cast<EffectSurface*>(unit->scene_model()->effect_surfaces().at(0));
    ASSERT_NE(surface, nullptr);
    ASSERT_GT(surface->triangle_count(), 0);
    ChildTimer& game = TimerManager::instance().game;
    // Half a second of the game's time a step: some five spawns at 10 a second.
    const auto spawns = [&] {
        game.advance(0.5f);
        surface->apply_animation();
        return surface->spawn_offsets().size();
    };
    ChildTimer& held = TimerManager::instance().make_timer(script::idstring("held"), &game);
    held.pause();
    game.advance(5.0f);
    spawns();
    EXPECT_GT(spawns(), 0u);

    unit->set_timer(&held);
    EXPECT_EQ(surface->timer(), &held);
    for (int step = 0; step < 3; ++step) EXPECT_EQ(spawns(), 0u) << step;
    unit->set_timer(&game);
    EXPECT_GT(spawns(), 0u);
}

}  // namespace
}  // namespace kvr
