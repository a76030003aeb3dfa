#include "game/world/world_query.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvr {
namespace {

// A camera at the origin looking along +x, its view a box: near x >= 10,
// sides |y| <= 1000 and |z| <= 1000, far x <= 20000 (inward normals).
ViewState box_view(float distance_factor = 1.0f) {
    ViewState view;
    view.distance_factor = distance_factor;
    view.planes = {{{{10, 0, 0}, {1, 0, 0}},
                    {{0, -1000, 0}, {0, 1, 0}},
                    {{0, 1000, 0}, {0, -1, 0}},
                    {{0, 0, -1000}, {0, 0, 1}},
                    {{0, 0, 1000}, {0, 0, -1}},
                    {{20000, 0, 0}, {-1, 0, 0}}}};
    return view;
}

TEST(InView, DefaultOptionsDecideByFirstPlaneMarginNearRadiusAndFarLimit) {
    struct Case {
        const char* what;
        Vector3 position;
        float distance_factor;
        bool seen;
    };
    const Case cases[] = {
        {"inside every plane", {5000, 0, 0}, 1.0f, true},
        {"behind the camera but within the near radius", {-1400, 0, 0}, 1.0f, true},
        {"200 outside a side plane, inside the others", {5000, -1200, 0}, 1.0f, true},
        {"400 outside a side plane, beyond the near radius", {5000, -1400, 0}, 1.0f, false},
        {"400 outside a side plane, within the near radius", {100, -1400, 0}, 1.0f, true},
        // The band of plane 1 decides before plane 3, far outside, is tested.
        {"in an earlier plane's band, far outside a later plane", {5000, -1100, -5000}, 1.0f, true},
        {"far outside a later plane only", {5000, 0, -5000}, 1.0f, false},
        {"beyond the far limit", {15001, 0, 0}, 1.0f, false},
        // A 90-degree view: 15000 / 1.732 = 8660.
        {"wide view, within 8660", {8600, 0, 0}, 1.7320508f, true},
        {"wide view, beyond 8660", {8700, 0, 0}, 1.7320508f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_in_view(box_view(c.distance_factor), c.position, InViewOptions{}), c.seen) << c.what;
    }
}

TEST(InView, ExplicitDistancesReplaceTheOptions) {
    const ViewState view = box_view();
    // Within a near radius of 500 only.
    EXPECT_FALSE(is_in_view(view, {-600, 0, 0}, 500.0f, 500.0f, 10000.0f));
    EXPECT_TRUE(is_in_view(view, {-400, 0, 0}, 500.0f, 500.0f, 10000.0f));
    // A margin of 500 takes a point 400 outside.
    EXPECT_TRUE(is_in_view(view, {5000, -1400, 0}, 500.0f, 500.0f, 10000.0f));
    EXPECT_FALSE(is_in_view(view, {12000, 0, 0}, 500.0f, 500.0f, 10000.0f));
}

TEST(InView, TheRecordedViewIsTheLastOneGiven) {
    const ViewState kept = last_world_view();
    ViewState moved = box_view(2.0f);
    moved.position = {1, 2, 3};
    record_world_view(moved);
    EXPECT_EQ(last_world_view().position, (Vector3{1, 2, 3}));
    EXPECT_EQ(last_world_view().distance_factor, 2.0f);
    record_world_view(kept);
}

// A box of half size 100 around x = 1000 seen as occluder planes (points
// inside it are behind every plane).
OccluderVolume box_volume(float x) {
    return {{{1, 0, 0}, x + 100},  {{-1, 0, 0}, -(x - 100)}, {{0, 1, 0}, 100},
            {{0, -1, 0}, 100},     {{0, 0, 1}, 100},          {{0, 0, -1}, 100}};
}

TEST(Occluded, SphereMustLieWhollyBehindEveryPlaneOfOneOfTheFirstSixVolumes) {
    std::vector<OccluderVolume> volumes;
    for (int v = 0; v < 7; ++v) volumes.push_back(box_volume(1000.0f * static_cast<float>(v)));
    EXPECT_TRUE(sphere_occluded(volumes, {0, 0, 0}, 50.0f));
    EXPECT_TRUE(sphere_occluded(volumes, {5000, 0, 0}, 100.0f));
    // Reaching out of the box by one unit.
    EXPECT_FALSE(sphere_occluded(volumes, {5000, 0, 0}, 101.0f));
    // Only the seventh volume holds it.
    EXPECT_FALSE(sphere_occluded(volumes, {6000, 0, 0}, 10.0f));
    EXPECT_FALSE(sphere_occluded({}, {0, 0, 0}, 1.0f));
}

}  // namespace
}  // namespace kvr
