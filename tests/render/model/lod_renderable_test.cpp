#include "render/model/lod_renderable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/lighting.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"

namespace kvr {
namespace {

// A scene model's detail level, and the smallest level asked for.
struct DetailOwner final : LodLevelOwner {
    std::int32_t lod_level() const override { return level; }
    void request_lod_level(std::int32_t wanted) override { requested = std::min(requested, wanted); }

    std::int32_t level = 0;
    std::int32_t requested = INT_MAX;
};

// A version that counts its draws.
class Version : public RenderableObject3D {
public:
    void render(RenderDevice* /*device*/) override { ++draws; }
    int draws = 0;
};

// A lighting environment that is only passed on.
class Lighting final : public AmbientCubeBlend {
public:
    const float* update() override { return nullptr; }
    std::int32_t light_count(bool /*second_list*/) const override { return 0; }
    const LightDescription* light(std::int32_t /*index*/, bool /*second_list*/) const override {
        return nullptr;
    }
};

class LodTest : public test::ModelTest {
protected:
    LodTest() {
        camera.set_fov(60.0f);  // tan(30) / tan(30): distances count as they are
        camera.apply_animation();
        environment.camera = &camera;
    }
    ~LodTest() override { environment.camera = nullptr; }

    // Puts the reference object at that view depth straight ahead.
    void place(Object3D& reference, float depth) {
        const Matrix4& v = camera.view_matrix();
        reference.set_local_position(Vector3{v.m[0][2], v.m[1][2], v.m[2][2]} * depth);
        reference.update_world_transform();
    }

    RenderingEnvironment environment;
    Camera camera;
    DetailOwner owner;
};

TEST_F(LodTest, VersionsAreKeptInOrderOfTheirFarDistance) {
    Version a, b, c, d;
    LodRenderable lod(&owner);
    lod.add_lod(&a, 10, 0, 5);
    lod.add_lod(&b, -1, 0, 5);
    lod.add_lod(&c, 30, 0, 5);
    lod.add_lod(&d, LodRenderable::unlimited, 0, 5);  // equals the largest: not added
    constexpr float big = LodRenderable::unlimited;
    struct Row {
        Renderable* version;
        float near_distance;
        float far_distance;
    };
    const Row expected[] = {{&a, -big, 10}, {&c, 10, 30}, {&b, 30, big}};
    ASSERT_EQ(lod.entries().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lod.entries()[i].renderable, expected[i].version) << i;
        EXPECT_EQ(lod.entries()[i].near_distance, expected[i].near_distance) << i;
        EXPECT_EQ(lod.entries()[i].far_distance, expected[i].far_distance) << i;
    }
    EXPECT_EQ(lod.reference(), &a);
    EXPECT_EQ(lod.parent(), &a);

    // A version that is not added still becomes the reference of an empty one.
    LodRenderable second(&owner);
    second.add_lod(&b, 20, 0, 0);
    LodRenderable third(&owner);
    third.add_lod(&a, 20, 0, 0);
    EXPECT_EQ(third.reference(), &a);
}

TEST_F(LodTest, AFarDistanceThatIsNotANumberIsNoLimitAndKeepsTheLaterVersions) {
    Version a, b, c;
    LodRenderable lod(&owner);
    lod.add_lod(&a, std::numeric_limits<float>::quiet_NaN(), 0, 5);
    lod.add_lod(&b, 10, 0, 5);
    lod.add_lod(&c, 30, 0, 5);
    ASSERT_EQ(lod.entries().size(), 3u);
    EXPECT_EQ(lod.entries()[0].renderable, &b);
    EXPECT_EQ(lod.entries()[1].renderable, &c);
    EXPECT_EQ(lod.entries()[2].renderable, &a);
    EXPECT_EQ(lod.entries()[2].far_distance, LodRenderable::unlimited);
}

TEST_F(LodTest, DistanceSweepSwitchesWithHysteresisAtTheBoundaries) {
    Version fine, coarse;
    LodRenderable lod(&owner);
    lod.add_lod(&fine, 10, 0, 2);
    lod.add_lod(&coarse, 30, 0, 4);
    // Going out, a boundary stays with the version in use; coming back, the
    // coarser one keeps it (and from beyond the last limit, nothing).
    constexpr std::int32_t none = INT_MAX;
    struct Step {
        float depth;
        Renderable* drawn;
        std::int32_t requested;
    };
    const Step sweep[] = {
        {5, &fine, 2},       {10, &fine, 2},   {12, &coarse, 4}, {30, &coarse, 4}, {31, nullptr, none},
        {30, nullptr, none}, {29, &coarse, 4}, {10, &coarse, 4}, {9.5f, &fine, 2}, {0, &fine, 2},
    };
    for (const Step& step : sweep) {
        owner.requested = INT_MAX;
        place(fine, step.depth);
        EXPECT_EQ(lod.current_lod(false), step.drawn) << "at " << step.depth;
        // Kept or picked afresh, the version drawn for the distance reports
        // its maximum level; beyond every limit nothing is reported.
        EXPECT_EQ(owner.requested, step.requested) << "at " << step.depth;
    }

    // A narrower view picks finer versions: at 15 with half the tangent.
    camera.set_fov(2.0f * std::atan(0.5f * std::tan(0.5235988f)) * 57.29578f);
    camera.apply_animation();
    place(fine, 15);
    EXPECT_EQ(lod.current_lod(false), &fine);
}

// Two objects of one scene model: the owner takes the smallest level
// reported during a frame at its next update. The near object's fine
// version must keep reporting its level while it is kept, or the far
// object's coarser report switches the level and the near one flickers to
// its coarse version every other frame.
TEST_F(LodTest, AKeptVersionStillHoldsTheOwnersLevel) {
    Version near_fine, near_coarse, far_fine, far_coarse;
    LodRenderable near_lod(&owner);
    near_lod.add_lod(&near_fine, 10, 0, 0);
    near_lod.add_lod(&near_coarse, -1, 0, 2);
    LodRenderable far_lod(&owner);
    far_lod.add_lod(&far_fine, 10, 0, 0);
    far_lod.add_lod(&far_coarse, -1, 1, 2);
    place(near_fine, 5);
    place(far_fine, 50);
    for (int frame = 0; frame < 4; ++frame) {
        if (owner.requested != INT_MAX) owner.level = owner.requested;
        owner.requested = INT_MAX;
        EXPECT_EQ(near_lod.current_lod(false), &near_fine) << "frame " << frame;
        far_lod.current_lod(false);
        EXPECT_EQ(owner.requested, 0) << "frame " << frame;
    }
}

TEST_F(LodTest, LevelOutsideTheDistancePicksRangeFallsBackToTheFirstThatHoldsIt) {
    Version near_version, far_version;
    LodRenderable lod(&owner);
    lod.add_lod(&near_version, 10, 0, 1);
    lod.add_lod(&far_version, -1, 2, 4);
    place(near_version, 5);

    owner.level = 3;
    EXPECT_EQ(lod.current_lod(false), &far_version);
    EXPECT_EQ(owner.requested, 1);  // the distance pick's maximum level
    owner.level = 9;
    EXPECT_EQ(lod.current_lod(false), nullptr);
    EXPECT_EQ(lod.current_lod(true), nullptr);  // nothing cached: chosen again

    owner.level = 0;
    owner.requested = INT_MAX;
    EXPECT_EQ(lod.current_lod(false), &near_version);
    place(near_version, 50);
    EXPECT_EQ(lod.current_lod(true), &near_version);  // the cached choice, nothing reported
    EXPECT_EQ(owner.requested, 1);
    // Level 0 lies outside the far version's range: the near one is drawn,
    // and the far one's maximum level reported.
    EXPECT_EQ(lod.current_lod(false), &near_version);
    EXPECT_EQ(owner.requested, 1);
    owner.level = 2;
    EXPECT_EQ(lod.current_lod(false), &far_version);
}

TEST_F(LodTest, RenderDrawsOnlyTheChosenVersionAndPassesLightingOn) {
    test::PanelFile panel;
    panel.model->set_render_flags(Model::flag_cast_shadows);
    Version low;
    LodRenderable lod(&owner);
    lod.add_lod(panel.model, 20, 0, 9);
    EXPECT_TRUE(lod.casts_shadows());
    lod.add_lod(&low, -1, 0, 9);
    place(*panel.model, 100);

    device.begin_scene();
    lod.render(&device);
    device.end_scene();
    EXPECT_EQ(low.draws, 1);
    EXPECT_TRUE(device.frame_log().draws().empty());

    place(*panel.model, 15);
    device.begin_scene();
    lod.render(&device);
    device.end_scene();
    EXPECT_EQ(low.draws, 1);
    EXPECT_EQ(device.frame_log().draws().size(), 3u);  // the panel's three groups

    EXPECT_EQ(&lod.bounding_volume(), &panel.model->bounding_volume());
    Lighting lights;
    lod.set_render_value(&lights);
    EXPECT_EQ(low.render_value(), &lights);
    EXPECT_EQ(panel.model->render_value(), &lights);
    lod.set_render_value(nullptr);
}

}  // namespace
}  // namespace kvr
