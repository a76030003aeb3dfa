// A unit's part in the frame: the occluder tests, the occlusion test's
// timing, the enabled and visible switches and the level-bounds check of
// the after-physics step.
#include "game/units/unit_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/sets/animation_database.h"
#include "game/units/unit_manager_fixture.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_animator.h"

namespace kvr {
namespace {

struct UnitUpdateTest : test::UnitManagerFixture {
    UnitUpdateTest() : UnitManagerFixture(TORVAN_TEST_DATA) {}
};

// The half-space z <= top as a one-plane volume, and the box
// -half..half on every axis.
OcclusionSet::Volume below(float top) { return {{Vector3(0, 0, 1), top}}; }
OcclusionSet::Volume cube(float half) {
    return {{Vector3(1, 0, 0), half},  {Vector3(-1, 0, 0), half}, {Vector3(0, 1, 0), half},
            {Vector3(0, -1, 0), half}, {Vector3(0, 0, 1), half},  {Vector3(0, 0, -1), half}};
}

TEST(OcclusionSetTest, ClassifiesSpheresAgainstTheFirstVolumes) {
    struct Case {
        const char* name;
        std::vector<OcclusionSet::Volume> volumes;
        Vector3 centre;
        float radius;
        std::int32_t n;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {"no volume: outside", {}, {0, 0, 0}, 1, 6, 2},
        {"inside a cube", {cube(10)}, {0, 0, 0}, 5, 6, 0},
        {"touching from inside counts as inside", {cube(10)}, {0, 0, 5}, 5, 6, 0},
        {"crossing a face", {cube(10)}, {0, 0, 8}, 5, 6, 1},
        {"beyond a face", {cube(10)}, {0, 0, 20}, 5, 6, 2},
        {"the smallest class over volumes", {cube(10), below(100)}, {0, 0, 20}, 5, 6, 0},
        {"volumes past n do not count", {cube(10), below(100)}, {0, 0, 20}, 5, 1, 2},
        {"a volume without planes holds everything", {{}}, {0, 0, 1000}, 5, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OcclusionSet set;
        set.volumes = c.volumes;
        EXPECT_EQ(set.classify_sphere(c.centre, c.radius, c.n), c.expected);
    }

    OcclusionSet set;
    set.volumes = {cube(10), cube(100)};
    BoxCorners box;
    for (int k = 0; k < 8; ++k) box.corners[static_cast<std::size_t>(k)] = Vector3(k & 1 ? 20 : -20, 0, 0);
    EXPECT_TRUE(set.box_inside_any(box, 2));
    EXPECT_FALSE(set.box_inside_any(box, 1));
    // Moved by the matrix's last row out of both.
    Matrix4 shift;
    shift.m[3][0] = 500;
    box.transform(shift);
    EXPECT_FALSE(set.box_inside_any(box, 2));
    box.clear();
    EXPECT_TRUE(set.box_inside_any(box, 1));
}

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

    unit_update::services() = {};
}

TEST_F(UnitUpdateTest, OcclusionTimeGrowsOncePerFrameWithItsStepCapped) {
    Timer& main = TimerManager::instance().main;
    Timer saved;
    saved = main;
    OcclusionSet occluders;
    occluders.volumes = {below(1e6f)};
    unit_update::services().occluders = [&] { return &occluders; };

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
    occluders.volumes = {below(-1e6f)};
    main.advance(0.05f);
    EXPECT_FALSE(unit_update::occluded(*unit));
    EXPECT_EQ(unit_update::occlusion_time(*unit), 0.0f);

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

}  // namespace
}  // namespace kvr
