// Occluder outlines, their visible screen area and the occluder manager,
// seen by a camera at the origin looking along +y (z up).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "scene/camera.h"
#include "scene/culling_test_support.h"
#include "scene/occluder_manager.h"
#include "scene/occluder_outline.h"

namespace kvr::test {
namespace {

using occluder::Outline;

Matrix4 frame(Vector3 x, Vector3 y, Vector3 z, Vector3 at) {
    Matrix4 m;
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = (&x.x)[c];
        m.m[1][c] = (&y.x)[c];
        m.m[2][c] = (&z.x)[c];
        m.m[3][c] = (&at.x)[c];
    }
    return m;
}

struct Eye {
    Eye() {
        camera.set_far_range(50000.0f);
        camera.set_local_transform(frame({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}));
        camera.apply_animation();
    }
    Camera camera;
};

// A wall: a box of half sizes (w, d, h) around its origin.
std::unique_ptr<Crate> wall(Vector3 at, float w, float d, float h) {
    auto made = std::make_unique<Crate>("wall", at);
    made->volume.min = {-w, -d, -h};
    made->volume.max = {w, d, h};
    made->volume.radius = std::sqrt(w * w + d * d + h * h);
    return made;
}

// A screen rectangle as an outline (top and bottom at the middle).
Outline rectangle(float x0, float y0, float x1, float y1, float depth = 100.0f) {
    Outline o;
    const float cx = (x0 + x1) * 0.5f;
    o.top = {cx, y0, depth};
    o.top_right = {x1, y0, depth};
    o.bottom_right = {x1, y1, depth};
    o.bottom = {cx, y1, depth};
    o.bottom_left = {x0, y1, depth};
    o.top_left = {x0, y0, depth};
    o.valid = true;
    return o;
}

TEST(OccluderOutline, OnlyUprightUnscaledBoxesInFrontOfTheCameraServe) {
    Eye eye;
    const float s = std::sqrt(1.0f - 0.49f);
    const float t = std::sqrt(1.0f - 0.69f * 0.69f);
    struct Case {
        const char* name;
        Matrix4 placed;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"upright", frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1000, 0}), true},
        {"tilted to exactly 0.7", frame({1, 0, 0}, {0, 0.7f, s}, {0, -s, 0.7f}, {0, 1000, 0}), true},
        {"tilted past 0.7", frame({1, 0, 0}, {0, 0.69f, t}, {0, -t, 0.69f}, {0, 1000, 0}), false},
        {"lying on its side", frame({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 1000, 0}), false},
        {"scaled by 1.1", frame({1.1f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1000, 0}), false},
        {"scaled by 1.004", frame({1, 0, 0}, {0, 1.004f, 0}, {0, 0, 1}, {0, 1000, 0}), true},
        {"behind the camera", frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1000, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = wall({}, 100, 100, 100);
        box->set_local_transform(c.placed);
        box->apply_animation();
        EXPECT_EQ(occluder::make_outline(eye.camera, *box).valid, c.valid);
    }
}

TEST(OccluderOutline, SeenFromTheFrontTheTopAndBottomSitMidEdge) {
    Eye eye;
    auto box = wall({0, 1000, 0}, 100, 100, 100);
    const Outline o = occluder::make_outline(eye.camera, *box);
    ASSERT_TRUE(o.valid);
    EXPECT_NEAR(o.top.x, 0.0f, 1e-6f);
    EXPECT_NE(o.top, o.top_left);
    EXPECT_NE(o.top, o.top_right);
    EXPECT_LT(o.top.y, o.bottom.y);
    // Every point at the farthest depth; the near face spans x = +-100 at 900.
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(o.point(i).z, 1100.0f) << i;
    const float half = eye.camera.projection_matrix().m[0][0] * 100.0f / 900.0f;
    EXPECT_NEAR(o.right(), half, 1e-5f);
    EXPECT_NEAR(o.left(), -half, 1e-5f);
}

TEST(OccluderOutline, ABoxAroundTheCameraStartsOneUnitInFrontOfIt) {
    Eye eye;
    auto box = wall({0, 0, 0}, 100, 100, 100);
    const Outline o = occluder::make_outline(eye.camera, *box);
    ASSERT_TRUE(o.valid);
    EXPECT_FLOAT_EQ(o.top.z, 100.0f);
    // The near face, 1 unit ahead, covers far more than the screen.
    EXPECT_GT(o.right(), 10.0f);
}

TEST(OccluderOutline, OverlappingOutlinesMergeIntoOne) {
    const Outline a = rectangle(-0.5f, -0.3f, 0.1f, 0.3f);
    const Outline b = rectangle(0.0f, -0.2f, 0.6f, 0.4f, 200.0f);
    const Outline m = occluder::merge_outlines(a, b);
    ASSERT_TRUE(m.valid);
    EXPECT_FLOAT_EQ(m.left(), -0.5f);
    EXPECT_FLOAT_EQ(m.right(), 0.6f);
    EXPECT_FLOAT_EQ(m.top.y, -0.2f);
    EXPECT_FLOAT_EQ(m.bottom.y, 0.3f);
    EXPECT_FLOAT_EQ(m.top.z, 200.0f);
    EXPECT_FLOAT_EQ(m.bottom_left.z, 200.0f);

    // Apart, or one horizontally inside the other: no merge.
    EXPECT_FALSE(occluder::merge_outlines(a, rectangle(0.2f, -0.3f, 0.6f, 0.3f)).valid);
    EXPECT_FALSE(occluder::merge_outlines(a, rectangle(-0.4f, -0.5f, 0.0f, 0.5f)).valid);
}

TEST(OccluderOutline, VisibleAreaCountsWhatLiesOnTheScreen) {
    struct Case {
        const char* name;
        Outline outline;
        float area;
    };
    Outline invalid = rectangle(-0.5f, -0.5f, 0.5f, 0.5f);
    invalid.valid = false;
    const std::vector<Case> cases = {
        {"wholly on screen", rectangle(-0.5f, -0.5f, 0.5f, 0.5f), 1.0f},
        {"clipped at the bottom edge", rectangle(-0.5f, 0.5f, 0.5f, 1.5f), 0.5f},
        {"clipped at both sides and the top", rectangle(-1.5f, -1.5f, 1.5f, 0.0f), 2.0f},
        {"the whole screen", rectangle(-2.0f, -2.0f, 2.0f, 2.0f), 4.0f},
        {"left edge beyond 1.33", rectangle(1.4f, -0.5f, 1.6f, 0.5f), 0.0f},
        {"beyond x = 1 once clipped", rectangle(1.2f, -0.5f, 1.5f, 0.5f), 0.0f},
        {"within 1.33 counts whole", rectangle(1.2f, -0.5f, 1.3f, 0.5f), 0.1f},
        {"reaching past x = 1 within 1.33", rectangle(-0.5f, -0.5f, 1.2f, 0.5f), 1.7f},
        {"not valid", invalid, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(occluder::visible_area(c.outline), c.area, 1e-5f);
    }
    EXPECT_EQ(occluder::triangle_area({0, 0, 0}, {1, 1, 0}, {2, 2, 0}), 0.0f);
}

// --- The manager ------------------------------------------------------------------------

occluder::Volume cube(float half) {
    return {{{1, 0, 0}, half},  {{-1, 0, 0}, half}, {{0, 1, 0}, half},
            {{0, -1, 0}, half}, {{0, 0, 1}, half},  {{0, 0, -1}, half}};
}

TEST(OccluderManager, HandlesStayValidWhileOthersComeAndGo) {
    Object3D a, b, c, d;
    OccluderManager manager;
    const std::int32_t ha = manager.add_occluder(&a, nullptr);
    const std::int32_t hb = manager.add_occluder(&b, nullptr);
    const std::int32_t hc = manager.add_occluder(&c, nullptr);
    manager.remove_occluder(hb);  // c moves into b's place
    EXPECT_EQ(manager.occluder_count(), 2u);
    manager.remove_occluder(hc);
    EXPECT_EQ(manager.occluder_count(), 1u);
    EXPECT_EQ(manager.add_occluder(&d, nullptr), hc);  // the last freed first
    manager.remove_occluder(ha);
    manager.remove_occluder(ha);  // gone already: nothing
    EXPECT_EQ(manager.occluder_count(), 1u);
}

TEST(OccluderManager, QueriesCountTheFirstVolumesOnly) {
    struct Case {
        const char* name;
        std::vector<occluder::Volume> volumes;
        Vector3 centre;
        float radius;
        std::int32_t limit;
        std::int32_t cls;
    };
    const std::vector<Case> cases = {
        {"no volume", {}, {0, 0, 0}, 1, 6, 2},
        {"inside a cube", {cube(10)}, {0, 0, 0}, 5, 6, 0},
        {"touching a face from inside", {cube(10)}, {0, 0, 5}, 5, 6, 0},
        {"crossing a face", {cube(10)}, {0, 0, 8}, 5, 6, 1},
        {"beyond a face", {cube(10)}, {0, 0, 20}, 5, 6, 2},
        {"the smallest class over volumes", {cube(10), cube(100)}, {0, 0, 20}, 5, 6, 0},
        {"volumes past the limit do not count", {cube(10), cube(100)}, {0, 0, 20}, 5, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OccluderManager manager;
        manager.set_volumes(c.volumes);
        EXPECT_EQ(manager.classify(c.centre, c.radius, c.limit), c.cls);
        EXPECT_EQ(manager.is_occluded(c.centre, c.radius, c.limit), c.cls == 0);
    }
    OccluderManager manager;
    std::vector<occluder::Volume> seven(6, cube(1));
    seven.push_back(cube(100));
    manager.set_volumes(seven);
    EXPECT_FALSE(manager.is_occluded({50, 0, 0}, 1, 6));
    EXPECT_TRUE(manager.is_occluded_by_any({50, 0, 0}, 1));
    std::array<Vector3, 8> corners;
    for (int k = 0; k < 8; ++k) corners[static_cast<std::size_t>(k)] = {k & 1 ? 0.5f : -0.5f, 0, 0};
    EXPECT_TRUE(manager.is_box_occluded(corners, 1));
    corners[7].x = 2.0f;
    EXPECT_FALSE(manager.is_box_occluded(corners, 6));
    EXPECT_TRUE(manager.is_box_occluded(corners, 7));
}

struct OccluderUpdate : ::testing::Test {
    Eye eye;
    OccluderManager manager;
    std::vector<std::unique_ptr<Crate>> walls;

    Crate& add_wall(Vector3 at, float w, float h) {
        walls.push_back(wall(at, w, 10, h));
        manager.add_occluder(walls.back().get(), nullptr);
        return *walls.back();
    }
};

TEST_F(OccluderUpdate, AWallHidesWhatLiesWhollyBehindIt) {
    manager.update(&eye.camera);
    EXPECT_TRUE(manager.volumes().empty());
    EXPECT_EQ(manager.classify({0, 2000, 0}, 50, 6), 2);

    add_wall({0, 1000, 0}, 200, 200);
    manager.update(&eye.camera);
    ASSERT_EQ(manager.volumes().size(), 1u);
    EXPECT_EQ(manager.camera(), &eye.camera);
    struct Case {
        const char* name;
        Vector3 centre;
        float radius;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {"behind the middle", {0, 2000, 0}, 50, true},
        {"behind, too large", {0, 2000, 0}, 500, false},
        {"beside it", {1000, 2000, 0}, 50, false},
        {"in front of it", {0, 500, 0}, 50, false},
        {"above its shadow", {0, 2000, 600}, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.is_occluded(c.centre, c.radius, 6), c.hidden);
    }
}

TEST_F(OccluderUpdate, FarOrTiltedOccludersTakeNoPart) {
    Crate& far = add_wall({0, 1000, 0}, 200, 200);
    manager.max_distance = 1000.0f;
    manager.update(&eye.camera);
    EXPECT_EQ(manager.volumes().size(), 1u);  // exactly at the limit
    manager.max_distance = 999.9f;
    manager.update(&eye.camera);
    EXPECT_TRUE(manager.volumes().empty());

    manager.max_distance = OccluderManager::default_max_distance;
    far.set_local_transform(frame({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 1000, 0}));
    far.apply_animation();
    manager.update(&eye.camera);
    EXPECT_TRUE(manager.volumes().empty());
}

TEST_F(OccluderUpdate, OverlappingWallsMergeIntoOneVolume) {
    add_wall({-150, 1000, 0}, 200, 150);
    add_wall({150, 1000, 0}, 200, 150);
    manager.update(&eye.camera);
    ASSERT_EQ(manager.volumes().size(), 1u);
    // Behind the seam, and reaching behind both walls.
    EXPECT_TRUE(manager.is_occluded({0, 3000, 0}, 150, 6));
}

TEST_F(OccluderUpdate, OnlyTheTenLargestOutlinesCount) {
    // Eleven walls apart; the first is the smallest.
    for (int k = 0; k < 11; ++k)
        add_wall({-350.0f + 70.0f * static_cast<float>(k), 1000, 0}, 20, 20.0f + 5.0f * static_cast<float>(k));
    manager.update(&eye.camera);
    EXPECT_EQ(manager.volumes().size(), 10u);
    EXPECT_FALSE(manager.is_occluded_by_any({-1050, 3000, 0}, 1));  // in the first wall's shadow
    EXPECT_TRUE(manager.is_occluded_by_any({1050, 3000, 0}, 1));
}

}  // namespace
}  // namespace kvr::test
