#include "physics/point_sweep_detector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "physics/raycast.h"

namespace kvr {
namespace {

float sweep_clock = 0.0f;

class PointSweeps : public test::PhysicsTest {
protected:
    PointSweeps() {
        sweep_clock = 0.0f;
        Body::set_game_clock(nullptr, [] { return sweep_clock; });
        model("wall", {100, 0, 0}, {10, 100, 100});
        wall = body("<body name='wall' fixed='true'><s name='wall' collision_type='box'/></body>");
        wall->set_in_world(true, false);
        // A keyframed rod out of the world: its placement is its owner's.
        rod_model = &model("rod", {0, 0, 0}, {2, 2, 2});
        rod = body("<body name='rod' keyframed='true'><s name='rod' collision_type='box'/></body>");
        // The wall's near face, wherever the kit's skin puts it.
        RaycastParameters probe;
        probe.set_ray({0, 0, 0}, {200, 0, 0});
        face = probe.cast().position.x;
    }
    ~PointSweeps() override { Body::set_game_clock(nullptr, nullptr); }

    std::unique_ptr<Body> body(const std::string& element) {
        std::unique_ptr<Physic> made = describe(element)->create();
        return std::unique_ptr<Body>(static_cast<Body*>(made.release()));
    }

    // Moves the rod to x and advances the clock by dt, then updates.
    void step(PointSweepDetector& detector, float x, float dt) {
        rod_model->set_local_position({x, 0, 0});
        rod_model->update_world_transform();
        sweep_clock += dt;
        detector.update();
    }

    PointSweepDefinition definition(const std::string& element) {
        PointSweepDefinition made;
        made.read(this->element(element));
        return made;
    }

    PhysicsWorld world{PhysicsWorldSettings{}};
    std::unique_ptr<Body> wall;
    Model* rod_model = nullptr;
    std::unique_ptr<Body> rod;
    float face = 0.0f;
};

TEST_F(PointSweeps, DefinitionsTakeThePointAttributeOrElseEachChild) {
    PointSweepDefinition one = definition(
        "<point_detector name='tip' velocity_threshold='2.5' point='1 2 3'><pd_point point='9 9 9'/>"
        "</point_detector>");
    EXPECT_EQ(one.name, "tip");
    EXPECT_FLOAT_EQ(one.velocity_threshold, 2.5f);
    ASSERT_EQ(one.points.size(), 1u);
    EXPECT_FLOAT_EQ(one.points[0].z, 3.0f);

    PointSweepDefinition many = definition(
        "<point_detector><pd_point point='1 2 3'/><other point='5 5 5'/><pd_point/></point_detector>");
    EXPECT_EQ(many.name, "");
    EXPECT_EQ(many.velocity_threshold, 0.0f);
    ASSERT_EQ(many.points.size(), 2u);
    EXPECT_FLOAT_EQ(many.points[0].y, 2.0f);
    EXPECT_EQ(many.points[1].length_squared(), 0.0f);
}

TEST_F(PointSweeps, AFastPointThroughTheWallIsOneHit) {
    PointSweepDetector detector(definition("<point_detector name='tip' point='0 0 0'/>"), *rod);
    EXPECT_EQ(detector.name_id(), script::idstring("tip"));
    step(detector, face + 50.0f, 0.5f);  // the first update only records the pose
    EXPECT_TRUE(detector.hits().empty());

    step(detector, face - 50.0f, 0.5f);
    step(detector, face - 40.0f, 0.0f);  // same time: nothing, and the older pose stays
    EXPECT_TRUE(detector.hits().empty());
    step(detector, face + 30.0f, 0.5f);  // from face - 50 to face + 30
    ASSERT_EQ(detector.hits().size(), 1u);
    const PointSweepHit& hit = detector.hits()[0];
    EXPECT_NEAR(hit.position.x, face, 0.01f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(hit.velocity.x, 160.0f, 1e-3f);
    EXPECT_EQ(hit.body, rod.get());
    EXPECT_EQ(hit.hit_body, wall.get());
}

TEST_F(PointSweeps, SmallMovesAreNotSweptAndSlowPointsGiveWayToTheNext) {
    PointSweepDetector small(definition("<point_detector point='0 0 0'/>"), *rod);
    step(small, face - 0.04f, 1.0f);
    step(small, face + 0.04f, 1.0f);  // crosses the face, but by under 0.1
    EXPECT_TRUE(small.hits().empty());
    step(small, face - 0.06f, 1.0f);  // by 0.1: not swept
    step(small, face + 0.06f, 1.0f);
    EXPECT_EQ(small.hits().size(), 1u);

    // Both points move at 100 per second: at the threshold is not above it.
    PointSweepDetector slow(
        definition(
            "<point_detector velocity_threshold='100'><pd_point point='0 0 0'/><pd_point point='0 5 0'/>"
            "</point_detector>"),
        *rod);
    step(slow, face - 50.0f, 1.0f);
    step(slow, face + 50.0f, 1.0f);
    EXPECT_TRUE(slow.hits().empty());
    step(slow, face - 50.0f, 1.0f);
    step(slow, face + 50.0f, 0.5f);  // now 200 per second: the first point's hit
    ASSERT_EQ(slow.hits().size(), 1u);
    EXPECT_NEAR(slow.hits()[0].position.y, 0.0f, 1e-3f);
}

TEST_F(PointSweeps, TheDetectorsOwnBodyIsNeverStruck) {
    rod->set_in_world(true, false);
    PointSweepDetector detector(definition("<point_detector point='50 0 0'/>"), *rod);
    rod->set_position({-300, 0, 0});
    sweep_clock += 1.0f;
    detector.update();
    rod->set_position({-200, 0, 0});  // the point sweeps from -250 to -150, through the rod's own box
    sweep_clock += 1.0f;
    detector.update();
    EXPECT_TRUE(detector.hits().empty());
}

}  // namespace
}  // namespace kvr
