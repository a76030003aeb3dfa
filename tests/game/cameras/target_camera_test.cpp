// Target cameras: their descriptions, the controller kinds and smoothing,
// and a chain that follows a unit round a wall without entering it.
#include "game/cameras/target_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "game/cameras/camera_database.h"
#include "game/cameras/director.h"
#include "game/support/collision_world.h"
#include "game/units/unit.h"
#include "script/script_error.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ScriptValue;

void expect_near(const Vector3& actual, const Vector3& expected, const std::string& what, float tolerance = 0.01f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class TargetCameras : public test::CollisionWorld, private test::StartedUp<StartUpLibrary::game_cameras> {
protected:
    ~TargetCameras() override { static_cast<CameraDatabase*>(camera_database())->clear(); }

    void load_cameras(const std::string& text) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(text));
        static_cast<CameraDatabase*>(camera_database())->load(document.root);
    }

    TargetCamera* make(const char* name) {
        auto* camera = dynamic_cast<TargetCamera*>(
            camera_database()->create_controller(script::idstring(name), CameraControllerContext{&director}));
        made.reset(camera);
        return camera;
    }

    // A controller of the kind the element names, with the reference frame
    // at the origin.
    std::unique_ptr<target_camera::Controller> kind(const std::string& element) {
        documents.emplace_back(std::make_unique<XMLParser>());
        EXPECT_TRUE(documents.back()->parse_memory(element));
        std::unique_ptr<target_camera::Controller> controller = target_camera::make_controller(documents.back()->root);
        if (controller) controller->reference = controller->own = controller->other = &frame;
        return controller;
    }

    Director director;
    std::unique_ptr<TargetCamera> made;
    Matrix4 frame;
};

TEST_F(TargetCameras, ControllerKindsPlaceThePointByTheirRule) {
    struct Case {
        const char* element;
        Vector3 in;
        Vector3 out;
    };
    const Case cases[] = {
        {"<controller type='distance' distance='400'/>", {100, 0, 0}, {400, 0, 0}},
        {"<controller type='distance' distance='400'/>", {0.05f, 0, 0}, {0, 0, 0}},
        {"<controller type='distance' distance='0'/>", {100, 50, 0}, {0, 0, 0}},
        {"<controller type='height' height='150'/>", {3, 4, 999}, {3, 4, 150}},
        {"<controller type='behind'/>", {5, 0, 0}, {0, -5, 0}},
        {"<controller type='cylinder' radius='10'/>", {3, 4, 7}, {6, 8, 7}},
        {"<controller type='cylinder' radius='10'/>", {0, 0, 7}, {10, 0, 7}},
        {"<controller type='plane' offset='0 0 5'/>", {3, 4, 70}, {3, 4, 5}},
        {"<controller type='object_rotation' forward='-y' distance='300'/>", {9, 9, 9}, {0, -300, 0}},
        {"<controller type='object_rotation' forward='w' distance='300'/>", {9, 9, 9}, {0, 0, 0}},
        {"<controller type='up_vector'/>", {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<target_camera::Controller> controller = kind(c.element);
        ASSERT_NE(controller, nullptr) << c.element;
        expect_near(controller->apply(c.in, 1.0f / 30.0f), c.out, c.element);
    }
    EXPECT_EQ(kind("<controller type='orbit'/>"), nullptr);
    EXPECT_EQ(kind("<controller/>"), nullptr);
    EXPECT_EQ(kind("<controller type='distance'/>")->name(), script::idstring("distance"));
    EXPECT_EQ(kind("<controller type='distance' name='far'/>")->name(), script::idstring("far"));
}

TEST_F(TargetCameras, StickControllersTurnWithinTheirLimits) {
    std::unique_ptr<target_camera::Controller> turn = kind("<controller type='stick_rotation' speed='180'/>");
    turn->input(1, 0, false);
    const Vector3 turned = turn->apply({100, 0, 0}, 0.5f);
    EXPECT_NEAR(std::atan2(turned.y, turned.x), -1.5707964f, 1e-4f) << "a quarter turn clockwise";

    std::unique_ptr<target_camera::Controller> window =
        kind("<controller type='stick_rotation' speed='180' min_angle='-45' max_angle='45' absolute='true'/>");
    window->input(1, 0, false);
    Vector3 p{100, 0, 0};
    for (int i = 0; i < 20; ++i) p = window->apply(p, 0.1f);
    EXPECT_NEAR(std::atan2(p.y, p.x), 1.5707964f - 0.7853982f, 1e-3f) << "the heading of Y less 45 degrees";

    std::unique_ptr<target_camera::Controller> tilt = kind("<controller type='stick_tilt'/>");
    tilt->input(0, -1, false);
    p = {100, 0, 0};
    for (int i = 0; i < 50; ++i) p = tilt->apply(p, 0.1f);
    EXPECT_NEAR(std::asin(p.z / p.length()) * 57.29578f, 70.0f, 0.01f);
}

// A stick or a start angle out of all proportion (a script's input, a
// file's value) still ends within the limits, in one frame.
TEST_F(TargetCameras, AStickTurnFarBeyondItsLimitsEndsWithinThem) {
    struct Case {
        const char* element;
        float stick;
    };
    const Case cases[] = {
        {"<controller type='stick_rotation' min_angle='-45' max_angle='45'/>", 1e30f},
        {"<controller type='stick_rotation' min_angle='-45' max_angle='45'/>", -INFINITY},
        {"<controller type='stick_rotation' min_angle='-45' max_angle='45' start_angle='1e12' absolute='true'/>",
         0.0f},
    };
    for (const Case& c : cases) {
        std::unique_ptr<target_camera::Controller> window = kind(c.element);
        window->input(c.stick, 0, false);
        const Vector3 p = window->apply({100, 0, 0}, 0.1f);
        const float heading = std::atan2(p.y, p.x);
        EXPECT_GE(heading, 0.7853982f - 1e-3f) << c.element;
        EXPECT_LE(heading, 2.3561945f + 1e-3f) << c.element;
    }
}

// Without limits, a stick of 1e38 or a file's speed of 1e30 still turns the
// camera to a place, never to no number.
TEST_F(TargetCameras, AHugeStickTurnWithoutLimitsKeepsThePointFinite) {
    struct Case {
        const char* element;
        float stick;
    };
    const Case cases[] = {
        {"<controller type='stick_rotation'/>", 3e38f},
        {"<controller type='stick_rotation'/>", -2e9f},
        {"<controller type='stick_rotation' speed='1e30'/>", 1.0f},
        {"<controller type='stick_rotation' speed='3e38' absolute='true'/>", -3e38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::unique_ptr<target_camera::Controller> turn = kind(c.element);
        turn->input(c.stick, 0, false);
        Vector3 p{100, 0, 0};
        for (int i = 0; i < 3; ++i) p = turn->apply(p, 0.1f);
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_NEAR(p.length(), 100.0f, 1e-2f);
    }
}

TEST_F(TargetCameras, SmoothingBlendsByFrameTimeAndLimitsTheStep) {
    const auto smoothing = [&](const std::string& attributes) {
        documents.emplace_back(std::make_unique<XMLParser>());
        EXPECT_TRUE(documents.back()->parse_memory("<controller type='height' " + attributes + "/>"));
        return target_camera::Smoothing(documents.back()->root);
    };
    const Vector3 c{0, 0, 0};
    const Vector3 p{100, 0, 0};
    struct Case {
        const char* attributes;
        float d;
        float dt;
        float x;
    };
    const Case cases[] = {
        {"", 0, 0.1f, 100},
        {"lerp='0.5'", 0, 1.0f / 30.0f, 50.00005f},
        {"lerp='0.5'", 0, 0.1f, 100},
        {"lerp='0'", 0, 0.1f, 0},
        {"lerp='2'", 0, 0.1f, 200},
        {"max_distance='10'", 0, 0.1f, 10},
        {"lerp='d / 100' max_distance='1000'", 50, 1.0f / 30.0f, 50.00005f},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(smoothing(k.attributes).blend_linear(c, p, k.d, k.dt).x, k.x, 0.001f) << k.attributes;
    }
    // From 170 to -170 degrees the spherical blend passes 180.
    const Vector3 from{-98.48f, 17.36f, 0};
    const Vector3 to{-98.48f, -17.36f, 0};
    const Vector3 half = smoothing("lerp='0.5'").blend_spherical(from, to, c, 0, 1.0f / 30.0f);
    EXPECT_NEAR(half.y, 0.0f, 0.01f);
    EXPECT_LT(half.x, -99.0f);
    EXPECT_THROW(smoothing("lerp='nonsense'"), std::exception);

    // Formulas that give no number (d / d while the followed object stands
    // still) or an endless one pass the proposal through, in both kinds,
    // rather than carry NaN into the camera.
    for (const char* attributes : {"lerp='d / d' max_distance='1 / d'", "lerp='1 / d' max_distance='d / d'",
                                   "lerp='d / d'", "max_distance='d / d'"}) {
        const target_camera::Smoothing s = smoothing(attributes);
        EXPECT_EQ(s.blend_linear(c, p, 0, 0.1f), p) << attributes;
        const Vector3 turned = s.blend_spherical(from, to, c, 0, 0.1f);
        EXPECT_NEAR(turned.x, to.x, 0.01f) << attributes;
        EXPECT_NEAR(turned.y, to.y, 0.01f) << attributes;
    }
}

TEST_F(TargetCameras, DescriptionsLoadTheirChainsAndDropUnknownKinds) {
    load_cameras(
        "<cameras>"
        "<camera type='target' name='odd'><camera local_offset='0 0 50'><controller type='orbit'/>"
        "<controller type='distance' distance='10'/></camera><target world_offset='0 0 100'><controller type='distance' distance='0'/></target></camera>"
        "<camera type='unit' name='walker' camera_distance='300'/>"
        "</cameras>");
    TargetCamera* const camera = make("odd");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->type(), "target");
    EXPECT_EQ(camera->info().camera.entries.size(), 1u);
    EXPECT_EQ(camera->info().camera.local_offset, Vector3(0, 0, 50));
    EXPECT_EQ(camera->info().target.world_offset, Vector3(0, 0, 100));
    EXPECT_EQ(camera_database()->description_kind(script::idstring("walker")), 0x8fd5104bu);

    // A new camera with a followed position: one unsmoothed frame.
    camera->set_target({ScriptValue::from_vector3({10, 20, 30})});
    camera->update();
    expect_near(director.target_position(), {10, 20, 130}, "the target anchor");
    expect_near(director.up(), {0, 0, 1}, "up");
    camera->set_ref_object(3, ScriptValue());
    EXPECT_EQ(camera->ref_values().size(), 4u);
    camera->set_ref_object(-1, ScriptValue());
    EXPECT_EQ(camera->ref_values().size(), 4u);
    // A script's index does not size the list without bound.
    EXPECT_THROW(camera->set_ref_object(2000000000, ScriptValue()), script::TSError);
    EXPECT_EQ(camera->ref_values().size(), 4u);

    camera->set_parameter_of({ScriptValue::from_string("distance"), ScriptValue::from_string("lerp"),
                              ScriptValue::from_string("0.5")});
    EXPECT_TRUE(camera->get_parameter_of(script::idstring("distance"), script::idstring("lerp")).is_void());
    camera->set_camera_local_offset({1, 2, 3});
    camera_database()->set_parameter(script::idstring("odd"), script::idstring("distance"),
                                     script::idstring("distance"), ScriptValue::from_number(20));
    camera->update();
    EXPECT_EQ(camera->info().camera.local_offset, Vector3(0, 0, 50)) << "the description is taken again";
}

TEST_F(TargetCameras, AChainFollowsAUnitRoundAWallWithoutEnteringIt) {
    // The unit walks along a wall on its right; the camera stays behind it.
    box("wall", {150, 0, 150}, {10, 2000, 150});
    load_cameras(
        "<cameras><camera type='target' name='follow'>"
        "<camera><controller type='distance' distance='400'/><controller type='height' height='150'/>"
        "<controller type='behind' angle='40'/><controller type='stick_rotation'/>"
        "<controller type='non_penetration' planar_cast='false' sphere_cast_radius='15'/></camera>"
        "<target world_offset='0 0 100'><controller type='distance' distance='0'/></target>"
        "</camera></cameras>");
    TargetCamera* const camera = make("follow");
    ASSERT_NE(camera, nullptr);
    Unit unit(-1);
    camera->set_both({ScriptValue::from_object(&unit)});
    director.position() = {0, -400, 150};
    for (int step = 0; step < 60; ++step) {
        unit.position_ = {0, 20.0f * static_cast<float>(step), 0};
        camera->update();
        const Vector3 p = director.position();
        EXPECT_LT(p.x, 140.0f) << "step " << step << ": the camera stays on the unit's side of the wall";
        EXPECT_GT(p.x, 0.0f) << "step " << step << ": turned towards the wall";
        expect_near(director.target_position(), unit.position_ + Vector3(0, 0, 100), "the target");
    }
    EXPECT_LT(director.position().y, unit.position_.y) << "behind the unit";
    const Vector3 pushed = camera->get_parameter_of(script::idstring("non_penetration"),
                                                    script::idstring("penetration_offset"))
                               .to_vector3();
    EXPECT_LT(pushed.x, -1.0f) << "the wall pushed the camera back towards the unit";
}

}  // namespace
}  // namespace kvr
