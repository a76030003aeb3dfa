// The camera controller base and its typed parameters.
#include "game/cameras/camera_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "game/cameras/camera_test_support.h"
#include "game/cameras/director.h"
#include "physics/body_template_database.h"
#include "script/member_conversion.h"
#include "script/script_error.h"
#include "script/value_test_support.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ScriptValue;
using script::test::call;
using script::test::num;
using script::test::vec;

struct CameraControllerTest : ::testing::Test, test::StartedUp<StartUpLibrary::game_cameras> {
    Director director;
    test::TestCameraController controller{{&director, nullptr, nullptr, nullptr}, test::TestCameraInfo{}};
    ScriptValue value = controller.make_value();

    XMLNode element(const std::string& text) {
        XMLParser document;
        EXPECT_TRUE(document.parse_memory(text));
        return document.root;
    }
};

TEST_F(CameraControllerTest, NewControllersHaveTheDefaultParameters) {
    struct Case {
        const char* name;
        float value;
    };
    const Case cases[] = {{"camera_box_size", 30},    {"collision_margin", 1}, {"phi_spin_resolution", 32},
                          {"theta_spin_resolution", 16}, {"tilt_theta_min", -0.3f}, {"tilt_theta_max", 1.1f},
                          {"spin_r_close", 30},        {"slide_bounces", 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(value, "get_parameter", {ScriptValue::from_string(c.name)}).to_number(), c.value) << c.name;
    }
    EXPECT_TRUE(call(value, "get_parameter", {ScriptValue::from_string("nothing")}).is_void());
    EXPECT_EQ(controller.parameters()[1].description, "extra margin used in collisions (for numerical stability)");
    EXPECT_EQ(call(value, "type").to_string(), "test");
    EXPECT_EQ(value.to_string(), "<CameraController>");
    EXPECT_TRUE(controller.is_a(0xb0f88e39));
}

TEST_F(CameraControllerTest, LoadTakesTheNameAndTheParametersItFinds) {
    controller.load(
        element("<camera name=\"high\" collision_margin=\"2.5\" phi_spin_resolution=\"12\" "
                "unknown=\"1\"/>"));
    EXPECT_EQ(controller.name(), "high");
    EXPECT_EQ(controller.collision_margin, 2.5f);
    EXPECT_EQ(controller.phi_spin_resolution, 12);
    EXPECT_EQ(controller.slide_bounces, 4);
    // A value that is not wholly a finite number of its kind would reach
    // every placement: it is refused and the field keeps its value.
    ::testing::internal::CaptureStderr();
    controller.load(
        element("<camera slide_bounces=\"x\" phi_spin_resolution=\"12.7\" theta_spin_resolution=\"8px\" "
                "collision_margin=\"nan\" tilt_theta_max=\"inf\"/>"));
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    for (const char* said : {"slide_bounces=\"x\" is not a number; it is ignored",
                             "phi_spin_resolution=\"12.7\" is not a whole number; it is ignored",
                             "theta_spin_resolution=\"8px\" is not wholly a number; it is ignored",
                             "collision_margin=\"nan\" is not a finite number; it is ignored"}) {
        EXPECT_NE(warnings.find(said), std::string::npos) << said << "\n" << warnings;
    }
    EXPECT_EQ(controller.name(), "");
    EXPECT_EQ(controller.slide_bounces, 4);
    EXPECT_EQ(controller.phi_spin_resolution, 12);
    EXPECT_EQ(controller.theta_spin_resolution, 16);
    EXPECT_EQ(controller.collision_margin, 2.5f);
    EXPECT_EQ(controller.tilt_theta_max, 1.1f);
}

TEST_F(CameraControllerTest, TextAndScriptValuesSetTheFields) {
    Vector3 v(7, 8, 9);
    controller.add_vector("offset", &v, {1, 2, 3}, "where");
    const std::int32_t offset = controller.find("offset");
    ASSERT_EQ(offset, 8);
    controller.set_from_string(offset, "(4, 5");
    EXPECT_EQ(v, Vector3(4, 5, 3));
    for (const char* refused : {"6 7 8", "(1, 2, 3, 4)", "(1, 2x)", "(1, nan)", "(1) 2"}) {
        EXPECT_FALSE(controller.set_from_string(offset, refused)) << refused;
        EXPECT_EQ(v, Vector3(4, 5, 3)) << refused;
    }
    controller.set_from_string(offset, "(-1,  2.5 ,3)");
    EXPECT_EQ(v, Vector3(-1, 2.5f, 3));
    EXPECT_EQ(controller.to_string(offset), "(-1.00, 2.50, 3.00)");
    EXPECT_EQ(controller.to_string(controller.find("collision_margin")), "1.00");
    EXPECT_EQ(controller.to_string(controller.find("slide_bounces")), "4");

    const ScriptValue slide = ScriptValue::from_string("slide_bounces");
    call(value, "set_parameter", {slide, num(2.9f)});
    EXPECT_EQ(controller.slide_bounces, 2);
    call(value, "set_parameter", {slide, num(-2.9f)});
    EXPECT_EQ(controller.slide_bounces, -2);
    call(value, "set_parameter", {ScriptValue::from_string("offset"), vec(1, 1, 1)});
    EXPECT_EQ(v, Vector3(1, 1, 1));
    EXPECT_EQ(call(value, "get_parameter", {ScriptValue::from_string("offset")}).to_vector3(), Vector3(1, 1, 1));
    // A vector takes only a vector3; the field keeps its value.
    EXPECT_THROW(call(value, "set_parameter", {ScriptValue::from_string("offset"), num(1)}), script::TSError);
    EXPECT_EQ(v, Vector3(1, 1, 1));
    call(value, "set_parameter", {ScriptValue::from_string("nothing"), num(1)});
}

TEST_F(CameraControllerTest, DirectionsComeFromTheDirectorsPlacement) {
    director.position() = {1, 1, 1};
    director.target_position() = {1, 1, 1};
    EXPECT_EQ(controller.forward(), Vector3());
    director.target_position() = {1, 1, -4};
    EXPECT_EQ(controller.forward(), Vector3(0, 0, -1));
    EXPECT_EQ(controller.right(), Vector3(0, 0, 0));
    director.target_position() = {1, 4, 1};
    EXPECT_EQ(call(value, "forward").to_vector3(), Vector3(0, 1, 0));
    EXPECT_EQ(call(value, "right").to_vector3(), Vector3(1, 0, 0));
    EXPECT_EQ(call(value, "position").to_vector3(), Vector3(1, 1, 1));
    EXPECT_EQ(call(value, "target_position").to_vector3(), Vector3(1, 4, 1));
}

}  // namespace
}  // namespace kvr

namespace kvr {
namespace {

// Ray-type numbers belong to one database: one made where an ended one was
// (the same address) is asked again, never answered from the first.
TEST(CameraGroupMask, IsAskedOfTheDatabaseThatStandsNow) {
    alignas(BodyTemplateDatabase) unsigned char storage[sizeof(BodyTemplateDatabase)];
    auto* first = ::new (static_cast<void*>(storage)) BodyTemplateDatabase();
    const std::int32_t first_number = first->ray_type_index(script::idstring("camera"));
    EXPECT_EQ(camera_group_mask(), BodyTemplateDatabase::ray_type_bit(first_number));
    first->~BodyTemplateDatabase();

    auto* second = ::new (static_cast<void*>(storage)) BodyTemplateDatabase();
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    second->ray_type_index(script::idstring("water"));
    const std::int32_t second_number = second->ray_type_index(script::idstring("camera"));
    ASSERT_NE(second_number, first_number);
    EXPECT_EQ(camera_group_mask(), BodyTemplateDatabase::ray_type_bit(second_number));
    second->~BodyTemplateDatabase();
    EXPECT_EQ(camera_group_mask(), 0u);
}

}  // namespace
}  // namespace kvr
