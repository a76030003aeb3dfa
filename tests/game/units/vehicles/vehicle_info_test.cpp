// Vehicle descriptions: the defaults, each element read over them, the
// odd readings of the centre of mass, gears, booleans and skid wheels, and
// the `vehicle` element through scene-model loading's reader.
#include "game/units/vehicles/vehicle_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/model/scene_model_handlers.h"
#include "scene/model/scene_model_loader.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;

VehicleInfo vehicle_of(const std::string& children) {
    XMLParser document;
    document.parse_memory("<vehicle name='cart'>" + children + "</vehicle>");
    VehicleInfo info;
    info.load(document.root);
    return info;
}

void expect_vector(const Vector3& v, float x, float y, float z, const std::string& what) {
    EXPECT_EQ(v.x, x) << what;
    EXPECT_EQ(v.y, y) << what;
    EXPECT_EQ(v.z, z) << what;
}

TEST(VehicleInfo, AnEmptyElementGivesTheDefaults) {
    const VehicleInfo info = vehicle_of("<unknown mass='1'/>");
    EXPECT_EQ(info.name, idstring("cart"));
    EXPECT_TRUE(info.wheels.empty());
    EXPECT_EQ(info.chassis.mass, 1000.0f);
    EXPECT_EQ(info.steering.type, idstring("normal"));
    EXPECT_EQ(info.transmission.gear_ratios, (std::vector<float>{2.0f, 1.5f, 1.0f, 0.75f}));
    expect_vector(info.aerodynamics.extra_gravity, 0, 0, -500, "extra gravity");
    EXPECT_FALSE(info.angular_velocity_damper.enabled || info.tilt_controller ||
                 info.flight_angular_velocity_damper.enabled);
    // 7500 / ((3000 / 40) * 60 / (2 pi)) with one default wheel.
    VehicleInfo wheeled = vehicle_of("<wheels><wheel/></wheels>");
    EXPECT_NEAR(wheeled.primary_transmission_ratio(), 10.472f, 0.001f);
    EXPECT_EQ(info.primary_transmission_ratio(), 0.0f) << "no wheel 0";
}

// The ratio divides by the first wheel's revolutions at the top speed: a
// huge radius or engine speed makes the quotient overflow to infinity,
// which the kit would carry into a driven chassis.
TEST(VehicleInfo, TheEngineRatioStaysFiniteForTheLargestWheel) {
    const struct {
        const char* children;
        float ratio;  // 0: none the kit can use
    } cases[] = {
        {"<wheels><wheel radius='100000'/></wheels><transmission top_speed='1'/>",
         7500.0f / (1.0f / 100000.0f * 60.0f * 0.15915494f)},
        {"<wheels><wheel radius='100000'/></wheels><engine max_rpm='3.4e38'/>", 0.0f},
        {"<wheels><wheel radius='40'/></wheels><engine max_rpm='3.4e38'/><transmission top_speed='1'/>",
         0.0f},
        {"<wheels><wheel radius='40'/></wheels><engine max_rpm='1e30'/><transmission top_speed='1'/>",
         1e30f / (1.0f / 40.0f * 60.0f * 0.15915494f)},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(vehicle_of(c.children).primary_transmission_ratio(), c.ratio) << c.children;
}

// A wheel's ray reaches its radius and suspension below the hardpoint: a
// length of 1e30 walked a height field's cells for good (the data sweep's
// hang). Past a kilometre, or below 0, it is refused and keeps its default.
TEST(VehicleInfo, AWheelLengthOutsideAKilometreIsRefusedWithItsDefaultKept) {
    const WheelDescription defaults = vehicle_of("<wheels><wheel/></wheels>").wheels.at(0);
    ::testing::internal::CaptureStderr();
    const VehicleInfo info =
        vehicle_of("<wheels><wheel radius='3.4e38' width='-1' suspension_length='1e30'/></wheels>");
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(info.wheels.size(), 1u);
    EXPECT_EQ(info.wheels[0].radius, defaults.radius);
    EXPECT_EQ(info.wheels[0].width, defaults.width);
    EXPECT_EQ(info.wheels[0].suspension_length, defaults.suspension_length);
    for (const char* said :
         {R"(radius="3.4e38" is outside 0 to 100000)", R"(width="-1" is outside 0 to 100000)",
          R"(suspension_length="1e30" is outside 0 to 100000)"})
        EXPECT_NE(warnings.find(said), std::string::npos) << warnings;
}

TEST(VehicleInfo, ElementsAreReadOverTheCurrentValues) {
    const VehicleInfo info = vehicle_of(R"(
        <chassis body='frame' mass='800' inertia_roll='0.3'/>
        <wheels><wheel object='wheel_fl' axle='0' radius='30' is_steering='True' hardpoint='10 20 -5'/>
                <other/><wheel axle='1' is_steering='1' handbrake='false'/></wheels>
        <wheels><wheel object='spare' is_steering='true'/></wheels>
        <input dead_zone='0.1' auto_reverse='no'/>
        <steering max_angle='30' type='tank'/>
        <engine max_rpm='6000' clutch_slip_rpm='abc'/>
        <transmission top_speed='2500'><gear ratio='3'/><gear/></transmission>
        <transmission upshift_rpm='5000'/>
        <brake time_to_block='2'/>
        <aerodynamics drag_coefficient='0.5' extra_gravity='0 0'/>
        <base torque_yaw_factor='0.2'/>
        <angular_velocity_damper spin_damping='2'/>
        <tilt_controller strength='9'/>
        <flight_angular_velocity_damper blend_time='0.5'/>
        <skid_callback class_name='cart' above='skid_on' wheel='each'/>
        <skid_callback wheel='3' repeat='5'/>
        <skid_callback energy='100'/>)");
    EXPECT_EQ(info.chassis.body, idstring("frame"));
    EXPECT_EQ(info.chassis.mass, 800.0f);
    EXPECT_EQ(info.chassis.inertia_roll, 0.3f);
    EXPECT_EQ(info.chassis.inertia_yaw, 1.0f);

    ASSERT_EQ(info.wheels.size(), 3u) << "a second wheels element adds wheels";
    EXPECT_EQ(info.wheels[0].object, idstring("wheel_fl"));
    EXPECT_EQ(info.wheels[0].radius, 30.0f);
    expect_vector(info.wheels[0].hardpoint, 10, 20, -5, "hardpoint");
    EXPECT_FALSE(info.wheels[0].is_steering) << "only \"true\" is true";
    EXPECT_FALSE(info.wheels[1].is_steering);
    EXPECT_FALSE(info.wheels[1].handbrake);
    EXPECT_EQ(info.wheels[1].object, idstring());
    EXPECT_EQ(info.wheels[1].axle, 1);
    EXPECT_TRUE(info.wheels[2].is_steering);

    EXPECT_EQ(info.input.dead_zone, 0.1f);
    EXPECT_FALSE(info.input.auto_reverse);
    EXPECT_EQ(info.steering.max_angle, 30.0f);
    EXPECT_EQ(info.steering.type, idstring("tank"));
    EXPECT_EQ(info.engine.max_rpm, 6000.0f);
    EXPECT_EQ(info.engine.clutch_slip_rpm, 2000.0f) << "no number: the value it had";
    EXPECT_EQ(info.transmission.gear_ratios, (std::vector<float>{3.0f, 1.0f})) << "no gears keep the list";
    EXPECT_EQ(info.transmission.top_speed, 2500.0f);
    EXPECT_EQ(info.transmission.upshift_rpm, 5000.0f);
    EXPECT_EQ(info.brake.time_to_block, 2.0f);
    EXPECT_EQ(info.aerodynamics.drag_coefficient, 0.5f);
    expect_vector(info.aerodynamics.extra_gravity, 0, 0, -500, "unmatched components keep theirs");
    EXPECT_EQ(info.base.torque_yaw_factor, 0.2f);
    EXPECT_TRUE(info.angular_velocity_damper.enabled);
    EXPECT_EQ(info.angular_velocity_damper.spin_damping, 2.0f);
    EXPECT_TRUE(info.tilt_controller);
    EXPECT_TRUE(info.flight_angular_velocity_damper.enabled);
    EXPECT_EQ(info.flight_angular_velocity_damper.blend_time, 0.5f);

    ASSERT_EQ(info.skid_callbacks.size(), 3u);
    EXPECT_EQ(info.skid_callbacks[0].wheel, SkidCallback::each_wheel);
    EXPECT_EQ(info.skid_callbacks[0].above, idstring("skid_on"));
    EXPECT_EQ(info.skid_callbacks[1].wheel, 3);
    EXPECT_EQ(info.skid_callbacks[1].repeat, 5);
    EXPECT_EQ(info.skid_callbacks[2].wheel, SkidCallback::all_wheels);
    EXPECT_EQ(info.skid_callbacks[2].energy, 100.0f);
}

TEST(VehicleInfo, AGearOfRatioZeroOrBelowIsSaidAndDrivesAsAGearOfOne) {
    ::testing::internal::CaptureStderr();
    const VehicleInfo info =
        vehicle_of("<transmission><gear ratio='0'/><gear ratio='-2'/><gear ratio='2'/></transmission>");
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(info.transmission.gear_ratios, (std::vector<float>{1.0f, 1.0f, 2.0f}));
    EXPECT_NE(warnings.find(R"(ratio="0" is not above 0; the gear takes a ratio of 1)"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find(R"(ratio="-2" is not above 0; the gear takes a ratio of 1)"), std::string::npos)
        << warnings;
}

TEST(VehicleInfo, TheCentreOfMassOffsetTakesThreeNumbersOrLowersByOne) {
    struct Case {
        const char* text;
        Vector3 offset;
    };
    // Texts that are not wholly finite numbers keep the default (said on
    // standard error).
    const Case cases[] = {{"12", {0, 0, -12}}, {"1 2 3", {1, 2, 3}}, {"1 2", {0, 0, -1}},
                          {"x", {0, 0, 0}},    {"12cm", {0, 0, 0}},  {"1 2 3x", {0, 0, 0}}};
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        const VehicleInfo info = vehicle_of(std::string("<chassis center_of_mass_offset='") + c.text + "'/>");
        expect_vector(info.chassis.center_of_mass_offset, c.offset.x, c.offset.y, c.offset.z, c.text);
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("center_of_mass_offset=\"12cm\" is not 1 to 3 finite numbers; it is ignored"),
              std::string::npos)
        << warnings;
    EXPECT_EQ(vehicle_of("<chassis mass='5'/>").chassis.body, idstring()) << "no body: none";
}

struct VehicleElement : test::StartedUp<StartUpLibrary::game_units>, testing::Test {};

TEST_F(VehicleElement, TheLastElementOfAFileIsTheDefinitionsDescription) {
    const SceneModelHandlers::Element* element = scene_model_handlers().element(idstring("vehicle"));
    ASSERT_NE(element, nullptr);
    EXPECT_FALSE(element->needs_model_file);
    SceneModelLoader loader;
    SceneModelDefinition definition;
    SceneModelReading reading{loader, definition, nullptr, false, idstring()};
    EXPECT_EQ(vehicle_info_of(definition), nullptr);
    for (const char* text : {"<vehicle name='first'/>", "<vehicle name='second'/>"}) {
        XMLParser document;
        document.parse_memory(text);
        EXPECT_TRUE(element->read(reading, document.root));
    }
    ASSERT_NE(vehicle_info_of(definition), nullptr);
    EXPECT_EQ(vehicle_info_of(definition)->name, idstring("second"));
    EXPECT_EQ(definition.owned_objects.size(), 1u);
}

}  // namespace
}  // namespace kvr
