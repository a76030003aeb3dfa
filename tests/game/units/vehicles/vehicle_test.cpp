// Vehicles of unit models through the units library's start-up: the cart
// (a 1000 kg box on four wheels) and the wreck, whose chassis names no
// body and one wheel no object, over a ground plane of the physics world.
#include "game/units/vehicles/vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "online/stats_block.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "render/line_object_3d.h"
#include "script/member_binding.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_vehicle.h"
#include "platform/rigid_body/kit_world.h"
#include "game/units/unit_manager_fixture.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

int skid_frame = 0;

constexpr const char* cart_vehicle = R"(<vehicle name="cart">
  <chassis body="cart_body" mass="1000" center_of_mass_offset="20"/>
  <wheels>
    <wheel object="wheel_fl" radius="30" hardpoint="-60 80 0"/>
    <wheel object="wheel_fr" radius="30" hardpoint="60 80 0"/>
    <wheel radius="30" is_steering="false" hardpoint="-60 -80 0"/>
    <wheel radius="30" is_steering="false" hardpoint="60 -80 0"/>
  </wheels>
  <tilt_controller/>
  <skid_callback class_name="cart" above="skid_on" below="skid_off" during="skidding" wheel="each"/>
</vehicle>)";

struct VehicleTest : test::UnitManagerFixture {
    VehicleTest() : UnitManagerFixture(TORVAN_TEST_DATA) {
        files.data.write("units/u_carts.xml", R"(<units>
  <unit name="cart" type="vehicle" slot="2"><model file="units\cart\cart.xml"/></unit>
  <unit name="wreck" type="vehicle" slot="2"><model file="units\cart\wreck.xml"/></unit>
  <unit name="tank" type="vehicle" slot="2"><model file="units\cart\tank.xml"/></unit>
</units>)");
        test::ModelFile file;
        file.node("root");
        file.model("box", {-20, -20, -20}, {20, 20, 20});
        file.node("wheel_fl");
        file.node("wheel_fr");
        files.data.write("units/cart/cart.mdl", file.bytes());
        const std::string model = R"(<torvan file="units\cart\cart.mdl" orientation_object="root"/>
<object name="root"/><object name="box"/><object name="wheel_fl"/><object name="wheel_fr"/>)";
        files.data.write("units/cart/cart.xml", "<dynamic_object>" + model +
                                                    R"(<body name="cart_body"><shape name="box" collision_type="box"/></body>)" +
                                                    cart_vehicle + "</dynamic_object>");
        std::string wreck = cart_vehicle;
        wreck.replace(wreck.find("cart_body"), 9, "cart_bdy");
        wreck.replace(wreck.find("wheel_fl"), 8, "wheel_fll");
        files.data.write("units/cart/wreck.xml", "<dynamic_object>" + model +
                                                     R"(<body name="cart_body"><shape name="box" collision_type="box"/></body>)" +
                                                     wreck + "</dynamic_object>");
        std::string tank = cart_vehicle;
        tank.replace(tank.find("<wheels>"), 8, R"(<steering type="tank"/><wheels>)");
        files.data.write("units/cart/tank.xml", "<dynamic_object>" + model +
                                                    R"(<body name="cart_body"><shape name="box" collision_type="box"/></body>)" +
                                                    tank + "</dynamic_object>");
        // The types already read are kept; the carts join them.
        database.load("\\units");
        rigid_body::PlaneShape* plane = rigid_body::PlaneShape::create({0, 0, 1, 0}, 0.0f);
        rigid_body::RigidBodyInfo fixed;
        fixed.shape = plane;
        fixed.motion_type = rigid_body::MotionType::fixed;
        ground = rigid_body::RigidBody::create(fixed);
        plane->remove_reference();
        world.kit_world()->add_body(ground);
    }
    ~VehicleTest() override {
        world.kit_world()->remove_body(ground);
        rigid_body::release(ground);
    }

    static Vehicle* vehicle_of(Unit* unit) {
        return static_cast<Vehicle*>(static_cast<VehicleInterface*>(
            static_cast<script::ScriptInterface*>(unit->vehicle().cast_to(VehicleInterface::class_id))));
    }
    // One frame: one physics step, the game clock, the vehicle's update.
    void frame(Vehicle* vehicle) {
        world.step(1.0f / 30.0f + 1e-5f);
        TimerManager::instance().game.advance(1.0f / 30.0f);
        vehicle->apply_animation();
    }
    void run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 30.0f + 0.5f); ++i) world.kit_world()->step(1.0f / 30.0f);
    }

    rigid_body::RigidBody* ground = nullptr;
};

TEST_F(VehicleTest, CartDrivesShiftsAndBrakesAndAWreckWithoutChassisHasNoVehicle) {
    Unit* cart = spawn("cart", {0, 0, 60});
    ASSERT_NE(cart, nullptr);
    Vehicle* vehicle = vehicle_of(cart);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->description(), "<Vehicle>");
    EXPECT_TRUE(vehicle->in_world());
    ASSERT_NE(vehicle->wheel_objects()[0], nullptr);
    EXPECT_EQ(vehicle->wheel_objects()[0]->name(), script::idstring("wheel_fl"));
    EXPECT_EQ(vehicle->wheel_objects()[2], nullptr);
    // "each" gives one callback a wheel.
    ASSERT_EQ(vehicle->skid_callbacks().size(), 4u);
    EXPECT_EQ(vehicle->skid_callbacks()[3].wheel, 3);
    EXPECT_EQ(vehicle->ground_time(), 100000.0f);
    // The single number lowers the centre of mass, in centimetres.
    const rigid_body::RigidBody& body = *vehicle->chassis_body().rigid_body();
    EXPECT_NEAR(body.position().z - body.center_of_mass_world().z, 0.2f, 1e-4f);

    run(2.0f);
    EXPECT_LT(vehicle->kmph(), 1.0f);
    // A touch of throttle below the threshold does not wake a sleeping chassis.
    vehicle->chassis_body().rigid_body()->deactivate();
    vehicle->drive(0.5f, 0.005f, false, false);
    EXPECT_FALSE(vehicle->chassis_body().rigid_body()->is_active());
    vehicle->drive(0.0f, 1.0f, false, false);
    EXPECT_TRUE(vehicle->chassis_body().rigid_body()->is_active());
    EXPECT_FLOAT_EQ(vehicle->kit_vehicle().driver_input().accelerator_brake, -1.0f);
    run(6.0f);
    EXPECT_GT(vehicle->kmph(), 40.0f);
    EXPECT_NEAR(vehicle->mph(), vehicle->kmph() / 3.6f * 2.2369974f, 1e-3f);
    EXPECT_GE(vehicle->gear(), 1);
    EXPECT_GT(vehicle->rpm(), 1000.0f);
    EXPECT_FALSE(vehicle->reversing());

    vehicle->drive(0.0f, -1.0f, true, false);
    run(6.0f);
    EXPECT_LT(vehicle->kmph(), 5.0f);

    // Out of range: nothing; in range the kit's radius only.
    vehicle->set_wheel_radius(7, 50.0f);
    vehicle->set_wheel_radius(1, 50.0f);
    EXPECT_FLOAT_EQ(vehicle->kit_vehicle().wheel_radius(1), 0.5f);
    EXPECT_FLOAT_EQ(vehicle->info().wheels[1].radius, 30.0f);

    // Said once, at the first wreck.
    ::testing::internal::CaptureStderr();
    Unit* wreck = spawn("wreck", {500, 0, 60});
    spawn("wreck", {1000, 0, 60});
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(wreck, nullptr);
    EXPECT_TRUE(wreck->vehicle().is_void());
    EXPECT_EQ(said,
              "[Vehicle] units\\cart\\wreck.xml(3): body=\"cart_bdy\" names no body of the model; there is "
              "no vehicle "
              "(did you mean cart_body?)\n"
              "[Vehicle] units\\cart\\wreck.xml(5): object=\"wheel_fll\" names no object of the model; the "
              "wheel is "
              "not shown (did you mean wheel_fl?)\n");
}

TEST_F(VehicleTest, WheelsFollowTheKitAndTheClockCountsGroundAndFlightTime) {
    Unit* cart = spawn("cart", {0, 0, 60});
    Vehicle* vehicle = vehicle_of(cart);
    ASSERT_NE(vehicle, nullptr);
    Object3D* wheel = vehicle->wheel_objects()[0];
    // Before the first physics step after its making, nothing moves.
    const Vector3 spawned = wheel->local_position();
    vehicle->apply_animation();
    EXPECT_EQ(vehicle->ground_time(), 100000.0f);
    EXPECT_EQ(wheel->local_position().z, spawned.z);

    for (int i = 0; i < 30; ++i) frame(vehicle);
    // Counted on from where it started: 30 frames.
    EXPECT_NEAR(vehicle->ground_time(), 100001.0f, 0.2f);
    EXPECT_EQ(vehicle->flight_time(), 0.0f);
    // On its suspension line under the front-left hardpoint, a radius up.
    EXPECT_NEAR(wheel->local_position().x, -60.0f, 1.0f);
    EXPECT_NEAR(wheel->local_position().y, 80.0f, 1.0f);
    EXPECT_NEAR(wheel->local_position().z, 30.0f, 4.0f);

    // Thrown up high: the wheels leave the ground.
    vehicle->chassis_body().rigid_body()->set_position_and_rotation({0.0f, 0.0f, 10.0f, 0.0f}, {});
    for (int i = 0; i < 9; ++i) frame(vehicle);
    EXPECT_NEAR(vehicle->flight_time(), 0.3f, 1e-4f);
    EXPECT_EQ(vehicle->ground_time(), 0.0f);
}

// Tank steering turns the wheels that do not steer the other way; the
// default leaves them straight.
TEST_F(VehicleTest, TankSteeringTurnsTheOtherWheelsAgainstTheSteeringOnes) {
    for (const char* type : {"tank", "cart"}) {
        Vehicle* vehicle = vehicle_of(spawn(type, {type[0] == 't' ? 800.0f : -800.0f, 0, 60}));
        ASSERT_NE(vehicle, nullptr) << type;
        vehicle->drive(1.0f, 0.0f, false, false);
        frame(vehicle);
        const rigid_body::Steering& steering = vehicle->kit_vehicle().steering();
        EXPECT_NEAR(steering.main_steering_angle(), 35.0f * 0.017453292f, 1e-5f) << type;
        EXPECT_EQ(steering.wheel_steering_angle(0), steering.main_steering_angle()) << type;
        EXPECT_EQ(steering.wheel_steering_angle(3),
                  type[0] == 't' ? -steering.main_steering_angle() : 0.0f) << type;
    }
}

// "show_vehicles" draws each wheel, with an object or without, in red.
TEST_F(VehicleTest, ShowVehiclesDrawsEveryWheel) {
    Vehicle* vehicle = vehicle_of(spawn("cart", {0, 0, 60}));
    ASSERT_NE(vehicle, nullptr);
    static StatsBlock* shown = nullptr;
    StatsBlock block;
    block.add_value(script::idstring("show_vehicles"), StatsBlock::kind_boolean);
    shown = &block;
    physics_handlers().debug_settings = []() -> const StatsBlock* { return shown; };
    LineObject3D& lines = *debug_lines[0];
    lines.clear();
    frame(vehicle);
    EXPECT_EQ(lines.vertex_count(), 0);
    block.set_bool_at(0, true);
    frame(vehicle);
    const std::int64_t drawn = lines.vertex_count();
    lines.clear();
    vehicle->set_wheel_radius(2, 1.0f);
    frame(vehicle);
    physics_handlers().debug_settings = {};
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(drawn % 4, 0) << "four cylinders";
    EXPECT_EQ(lines.vertex_count(), drawn) << "a wheel's size changes the lines, not their count";
    EXPECT_EQ(lines.batch(0)[0].color, 0xffff0000u);
}

TEST_F(VehicleTest, TiltControllerFollowsItsSwitchesAndLetsGoOfATippedChassis) {
    Unit* cart = spawn("cart", {0, 0, 60});
    Vehicle* vehicle = vehicle_of(cart);
    ASSERT_NE(vehicle, nullptr);
    // In from the first frame on the ground.
    frame(vehicle);
    EXPECT_TRUE(vehicle->tilt_in_world());
    for (int i = 0; i < 14; ++i) frame(vehicle);
    EXPECT_NEAR(vehicle->tilt_blend(), 0.5f, 1e-3f);
    vehicle->disable_tilt_controller();
    EXPECT_FALSE(vehicle->tilt_in_world());
    vehicle->enable_tilt_controller();
    EXPECT_TRUE(vehicle->tilt_in_world());
    EXPECT_EQ(vehicle->tilt_blend(), 0.0f);

    // Upside down: the constraint leaves, and comes back only after half
    // a second on the ground once upright.
    vehicle->chassis_body().rigid_body()->set_position_and_rotation({0.0f, 0.0f, 100.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f});
    frame(vehicle);
    EXPECT_FALSE(vehicle->tilt_in_world());
    vehicle->chassis_body().rigid_body()->set_position_and_rotation({0.0f, 0.0f, 0.6f, 0.0f}, {});
    frame(vehicle);
    EXPECT_FALSE(vehicle->tilt_in_world());
    for (int i = 0; i < 20; ++i) frame(vehicle);
    EXPECT_TRUE(vehicle->tilt_in_world());

    // Leaning: the chassis rolls towards the set angle and stays upright
    // in pitch.
    vehicle->set_tilt(20.0f);
    for (int i = 0; i < 60; ++i) frame(vehicle);
    const rigid_body::Rotation r = vehicle->chassis_body().rigid_body()->transform().rotation;
    EXPECT_NEAR(std::asin(std::fabs(r.column[0].z)), 20.0f * 0.017453292f, 0.05f);
    EXPECT_NEAR(r.column[1].z, 0.0f, 0.05f);
}

// The property "cart" that skid callbacks name: its "skid_on" deletes the
// unit, as a script may.
class SkidHooks final : public Class<SkidHooks> {
public:
    static constexpr std::uint32_t class_id = 0x5a7e10af;
    static constexpr std::string_view script_name = "SkidHooks";
    static void register_members(script::MemberSet& set) { set.add("skid_on", &SkidHooks::skid_on); }

    explicit SkidHooks(std::function<void()>& on_skid) : on_skid_(on_skid) {}
    void skid_on(float, float) { on_skid_(); }

private:
    std::function<void()>& on_skid_;
};

class SkidHooksExtension final : public UnitExtension {
public:
    SkidHooksExtension(Unit* unit, UE_Description* description, std::function<void()>& on_skid)
        : UnitExtension(unit, description), hooks_(on_skid) {}
    script::ScriptValue value() override { return hooks_.make_value(); }
    bool wants_update() const override { return false; }

private:
    SkidHooks hooks_;
};

class SkidHooksDescription final : public UE_Description {
public:
    explicit SkidHooksDescription(std::function<void()>& on_skid) : on_skid_(on_skid) { set_valid(true); }
    UnitExtension* create_extension(Unit* unit) override { return new SkidHooksExtension(unit, this, on_skid_); }
    bool is_property() const override { return true; }
    idstring member_name() const override { return idstring("cart"); }

private:
    std::function<void()>& on_skid_;
};

// The first skid report's script deletes the cart: the wheels' other
// reports are dropped with it.
TEST_F(VehicleTest, ASkidCallbackMayDeleteItsVehiclesUnit) {
    std::function<void()> on_skid;
    database.extension_factory().register_creator(
        script::idstring("skid_hooks"), [&on_skid](const XMLNode&, UED_Factory&) { return new SkidHooksDescription(on_skid); });
    std::string skidding = cart_vehicle;
    skidding.replace(skidding.find("wheel=\"each\""), 12, R"(wheel="each" energy="-1")");
    const std::string model = R"(<dynamic_object><torvan file="units\cart\cart.mdl" orientation_object="root"/>
<object name="root"/><object name="box"/><object name="wheel_fl"/><object name="wheel_fr"/>
<body name="cart_body"><shape name="box" collision_type="box"/></body>)";
    files.data.write("units/cart/skidder.xml", model + skidding + "</dynamic_object>");
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        R"(<unit name="skidder" type="vehicle" slot="2"><model file="units\cart\skidder.xml"/><skid_hooks/></unit>)"));
    database.read_unit(document.root);
    Unit* cart = spawn("skidder", {0, 0, 60});
    ASSERT_NE(cart, nullptr);
    Vehicle* vehicle = vehicle_of(cart);
    ASSERT_NE(vehicle, nullptr);
    ASSERT_EQ(vehicle->skid_callbacks().size(), 4u);
    int reports = 0;
    on_skid = [&] {
        ++reports;
        owner.delete_unit(cart);
    };
    frame(vehicle);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(alive(cart));
}

// A number of the description that is not finite keeps its default, with
// the XML reader's warning: a vehicle built from it stays where it can be
// simulated.
TEST_F(VehicleTest, ANumberThatIsNotFiniteKeepsItsDefaultAndTheVehicleStaysFinite) {
    struct Case {
        const char* from;
        const char* to;
        const char* warned;
    };
    const Case cases[] = {
        {R"(radius="30")", R"(radius="nan")", R"(radius="nan")"},
        {R"(mass="1000" center)", R"(mass="inf" center)", R"(mass="inf")"},
        {R"(hardpoint="-60 80 0")", R"(hardpoint="-60 nan 0")", R"(hardpoint="-60 nan 0")"},
        {"<tilt_controller/>", R"(<tilt_controller/><engine torque="1e39"/>)", R"(torque="1e39")"},
        {"<tilt_controller/>", R"(<tilt_controller/><aerodynamics extra_gravity="0 0 -inf"/>)",
         R"(extra_gravity="0 0 -inf")"},
        {"<tilt_controller/>", R"(<tilt_controller/><steering max_angle="-nan"/>)", R"(max_angle="-nan")"},
    };
    const std::string model =
        R"(<dynamic_object><torvan file="units\cart\cart.mdl" orientation_object="root"/>
<object name="root"/><object name="box"/><object name="wheel_fl"/><object name="wheel_fr"/>
<body name="cart_body"><shape name="box" collision_type="box"/></body>)";
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string name = "odd" + std::to_string(index);
        std::string description = cart_vehicle;
        description.replace(description.find(c.from), std::string(c.from).size(), c.to);
        files.data.write("units/cart/" + name + ".xml", model + description + "</dynamic_object>");
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(R"(<unit name=")" + name +
                                          R"(" type="vehicle" slot="2"><model file="units\cart\)" + name +
                                          R"(.xml"/></unit>)"));
        database.read_unit(document.root);
        ::testing::internal::CaptureStderr();
        Unit* cart = spawn(name.c_str(), {2000.0f * static_cast<float>(index++), 0, 60});
        const std::string warnings = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(warnings.find(std::string(c.warned) + " is not "), std::string::npos) << warnings;
        Vehicle* vehicle = vehicle_of(cart);
        ASSERT_NE(vehicle, nullptr);
        vehicle->drive(0.5f, 1.0f, false, false);
        run(1.0f);
        const rigid_body::RigidBody& body = *vehicle->chassis_body().rigid_body();
        EXPECT_TRUE(std::isfinite(body.position().x) && std::isfinite(body.position().y) &&
                    std::isfinite(body.position().z));
        EXPECT_TRUE(std::isfinite(vehicle->kmph()) && std::isfinite(vehicle->rpm()));
    }
}

// The engine's ratio to the wheels is its top revolutions over the first
// wheel's at the top speed: a top speed of 0 (or below) made it infinite,
// and the chassis, driven, NaN. Such a speed is refused, said with its file
// and line, and the default kept.
TEST_F(VehicleTest, ATopSpeedOfNoneIsRefusedAndTheVehicleStaysFinite) {
    std::string description = cart_vehicle;
    description.replace(description.find("<tilt_controller/>"), 18,
                        R"(<tilt_controller/><transmission top_speed="0"/>)");
    files.data.write("units/cart/stalled.xml",
                     R"(<dynamic_object><torvan file="units\cart\cart.mdl" orientation_object="root"/>
<object name="root"/><object name="box"/><object name="wheel_fl"/><object name="wheel_fr"/>
<body name="cart_body"><shape name="box" collision_type="box"/></body>)" +
                         description + "</dynamic_object>");
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        R"(<unit name="stalled" type="vehicle" slot="2"><model file="units\cart\stalled.xml"/></unit>)"));
    database.read_unit(document.root);
    ::testing::internal::CaptureStderr();
    Vehicle* vehicle = vehicle_of(spawn("stalled", {0, 0, 60}));
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(vehicle, nullptr);
    EXPECT_NE(warnings.find(R"(top_speed="0" is below 1)"), std::string::npos) << warnings;
    EXPECT_EQ(vehicle->info().transmission.top_speed, 3000.0f);
    vehicle->drive(0.0f, 1.0f, false, false);
    run(2.0f);
    const rigid_body::RigidBody& body = *vehicle->chassis_body().rigid_body();
    EXPECT_TRUE(std::isfinite(body.position().x) && std::isfinite(body.position().y) &&
                std::isfinite(body.position().z));
    EXPECT_GT(vehicle->kmph(), 1.0f);
}

// A script's number that is not finite (0 / 0 in a script) leaves the
// driver's input, the wheel and the tilt as they were: carried into the kit
// it would make the chassis, and all it touches, NaN.
TEST_F(VehicleTest, ScriptNumbersThatAreNotFiniteChangeNothing) {
    Vehicle* vehicle = vehicle_of(spawn("cart", {0, 0, 60}));
    ASSERT_NE(vehicle, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    vehicle->drive(0.5f, 1.0f, false, false);
    vehicle->drive(nan, -inf, false, false);
    EXPECT_EQ(vehicle->kit_vehicle().driver_input().steering, 0.5f);
    EXPECT_EQ(vehicle->kit_vehicle().driver_input().accelerator_brake, -1.0f);
    vehicle->set_wheel_radius(1, nan);
    vehicle->set_wheel_radius(2, inf);
    EXPECT_FLOAT_EQ(vehicle->kit_vehicle().wheel_radius(1), 0.3f);
    EXPECT_FLOAT_EQ(vehicle->kit_vehicle().wheel_radius(2), 0.3f);
    vehicle->set_tilt(nan);
    for (int i = 0; i < 30; ++i) frame(vehicle);
    const rigid_body::RigidBody& body = *vehicle->chassis_body().rigid_body();
    EXPECT_TRUE(std::isfinite(body.position().x) && std::isfinite(body.position().y) &&
                std::isfinite(body.position().z));
    EXPECT_GT(vehicle->kmph(), 1.0f);
}

// The skid callbacks' smoothing and reports over given skid values.
TEST(SkidCallbacks, AboveDuringAndBelowFollowTheSmoothedValue) {
    SkidCallback one;
    one.above = script::idstring("above");
    one.during = script::idstring("during");
    one.below = script::idstring("below");
    one.wheel = 1;
    std::vector<SkidCallback> callbacks{one};
    std::vector<std::string> calls;
    const SkidCall record = [&](const SkidCallback&, script::idstring function, std::int32_t wheel,
                                const float* average) {
        calls.push_back(std::to_string(skid_frame) + " " + std::string(function.text()) + " " + std::to_string(wheel) +
                        (average != nullptr ? " avg" : ""));
    };
    // 600 on wheel 1 every frame: the average passes 500 on frame 18
    // (499.9 on the 17th), "during" then comes every 31 frames.
    for (skid_frame = 1; skid_frame <= 80; ++skid_frame)
        run_skid_callbacks(callbacks, {0.0f, 600.0f, 0.0f, 0.0f}, record);
    EXPECT_EQ(calls, (std::vector<std::string>{"18 above 1 avg", "18 during 1 avg", "49 during 1 avg",
                                               "80 during 1 avg"}));
    calls.clear();
    for (; skid_frame <= 90; ++skid_frame) run_skid_callbacks(callbacks, {0.0f, 0.0f, 0.0f, 0.0f}, record);
    // Below passes the wheel alone, once: 540 on frame 81, 486 on 82.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "82 below 1");
}

TEST(SkidCallbacks, TheWholeVehicleReportsTheWheelSkiddingMostOrTheLastOne) {
    SkidCallback all;
    all.above = script::idstring("above");
    all.below = script::idstring("below");
    all.energy = 50.0f;
    all.average_over = 1;
    SkidCallback stray = all;
    stray.wheel = 9;
    std::vector<SkidCallback> callbacks{all, stray};
    std::vector<std::string> calls;
    const SkidCall record = [&](const SkidCallback&, script::idstring function, std::int32_t wheel, const float*) {
        calls.push_back(std::string(function.text()) + " " + std::to_string(wheel));
    };
    // Ties keep the earlier wheel; a wheel the vehicle lacks reads nothing.
    run_skid_callbacks(callbacks, {10.0f, 80.0f, 80.0f}, record);
    run_skid_callbacks(callbacks, {0.0f, 0.0f, 0.0f}, record);
    EXPECT_EQ(calls, (std::vector<std::string>{"above 1", "below 1"}));
    // Nothing skidding yet: the last wheel starts at 0.
    SkidCallback fresh = all;
    fresh.energy = -1.0f;
    std::vector<SkidCallback> only{fresh};
    calls.clear();
    run_skid_callbacks(only, {0.0f, 0.0f}, record);
    EXPECT_EQ(calls, (std::vector<std::string>{"above 0"}));
}

}  // namespace
}  // namespace kvr
