#include "platform/rigid_body/kit_vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr::rigid_body {
namespace {

class CountingVehicleErrors final : public DefaultErrorHandler {
public:
    explicit CountingVehicleErrors(int& count) : count_(count) {}
    void report_error(const char*, std::int32_t, const char*, const char*, std::int32_t) override { ++count_; }

private:
    int& count_;
};

// Steps its vehicle inside the world's steps.
class StepVehicle final : public Action {
public:
    explicit StepVehicle(RaycastVehicle* vehicle) : vehicle_(vehicle) {}
    ~StepVehicle() override { release(vehicle_); }
    void apply(float dt) override { vehicle_->step(dt); }

private:
    RaycastVehicle* vehicle_;
};

// A 1000 kg box on four wheels, standing on the plane z = 0 and facing +y.
struct CarScene {
    World* world = World::create({});
    RigidBody* ground = nullptr;
    RigidBody* chassis = nullptr;
    RaycastVehicle* vehicle = nullptr;

    explicit CarScene(Steering* steering = nullptr) {
        PlaneShape* plane = PlaneShape::create({0, 0, 1, 0}, 0.0f);
        RigidBodyInfo fixed;
        fixed.shape = plane;
        fixed.motion_type = MotionType::fixed;
        ground = RigidBody::create(fixed);
        plane->remove_reference();
        BoxShape* box = BoxShape::create({0.9f, 2.0f, 0.3f, 0});
        RigidBodyInfo info;
        info.shape = box;
        info.position = {0.0f, 0.0f, 0.7f, 0.0f};
        info.mass = 1000.0f;
        const float m = info.mass / 3.0f;
        info.inertia[0] = {m * (4.0f + 0.09f), 0, 0, 0};
        info.inertia[1] = {0, m * (0.81f + 0.09f), 0, 0};
        info.inertia[2] = {0, 0, m * (0.81f + 4.0f), 0};
        chassis = RigidBody::create(info);
        box->remove_reference();
        world->add_body(ground);
        world->add_body(chassis);

        VehicleSetup setup;
        for (const float y : {1.4f, -1.4f}) {
            for (const float x : {-0.9f, 0.9f}) {
                VehicleWheelSetup wheel;
                wheel.hardpoint = {x, y, 0.0f, 0.0f};
                wheel.does_steer = y > 0.0f;
                wheel.handbrake = y < 0.0f;
                setup.wheels.push_back(wheel);
            }
        }
        if (steering == nullptr) steering = new Steering(0.6f, 31.0f, {true, true, false, false});
        vehicle = RaycastVehicle::create(setup, chassis, steering, {});
        steering->remove_reference();
        if (vehicle != nullptr) {
            vehicle->add_reference();
            auto* action = new StepVehicle(vehicle);
            world->add_action(action);
            action->remove_reference();
        }
    }
    ~CarScene() {
        release(vehicle);
        release(chassis);
        release(ground);
        release(world);
    }
    void run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0f + 0.5f); ++i) world->step(1.0f / 60.0f);
    }
};

class KitVehicle : public ::testing::Test {
protected:
    void SetUp() override {
        set_error_handler(new CountingVehicleErrors(errors));
        start();
    }
    void TearDown() override { stop(); }
    int errors = 0;
};

TEST_F(KitVehicle, AcceleratesThroughTheGearsThenBrakesToAStop) {
    CarScene car;
    ASSERT_NE(car.vehicle, nullptr);
    car.run(1.0f);
    // Settled on its springs, every wheel on the ground, at rest.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(car.vehicle->wheel_in_contact(i)) << i;
    EXPECT_NEAR(car.vehicle->forward_speed(), 0.0f, 0.05f);
    EXPECT_NEAR(car.vehicle->wheel_position(0).z, 0.4f, 0.1f);

    car.vehicle->driver_input().accelerator_brake = -1.0f;
    car.run(2.0f);
    const float after_two = car.vehicle->forward_speed();
    EXPECT_GT(after_two, 5.0f);
    car.run(6.0f);
    EXPECT_GT(car.vehicle->forward_speed(), after_two);
    EXPECT_GE(car.vehicle->current_gear(), 2);
    EXPECT_FALSE(car.vehicle->is_reversing());
    EXPECT_GE(car.vehicle->rpm(), 1000.0f);
    EXPECT_LE(car.vehicle->rpm(), 7500.0f);
    // Straight ahead: it stays on its line.
    EXPECT_NEAR(car.chassis->position().x, 0.0f, 0.5f);

    // Full brake comes to walking pace within ten seconds (below it the
    // brake would start to drive backwards).
    car.vehicle->driver_input().accelerator_brake = 1.0f;
    int steps = 0;
    while (car.vehicle->forward_speed() > 1.0f && steps < 600) {
        car.world->step(1.0f / 60.0f);
        ++steps;
    }
    EXPECT_LT(steps, 600);
    EXPECT_FALSE(car.vehicle->is_reversing());
    EXPECT_EQ(errors, 0);
}

TEST_F(KitVehicle, SteersRightForAPositivePositionAndBacksOnTheBrakeWhenStopped) {
    CarScene car;
    car.run(1.0f);
    car.vehicle->driver_input() = {1.0f, -0.6f, false, false};
    car.run(3.0f);
    EXPECT_GT(car.chassis->position().x, 1.0f);
    // Front wheels only.
    EXPECT_GT(car.vehicle->steering().wheel_steering_angle(0), 0.0f);
    EXPECT_EQ(car.vehicle->steering().wheel_steering_angle(2), 0.0f);

    CarScene backing;
    backing.run(1.0f);
    backing.vehicle->driver_input().accelerator_brake = 1.0f;
    backing.run(2.0f);
    EXPECT_TRUE(backing.vehicle->is_reversing());
    EXPECT_LT(backing.vehicle->forward_speed(), -0.5f);
}

// A drive with steering, shifting and braking hashes the same each run.
TEST_F(KitVehicle, TheSameDriveReachesTheSameStates) {
    const auto drive = [] {
        CarScene car;
        std::uint64_t hash = 14695981039346656037ull;
        for (int i = 0; i < 600; ++i) {
            car.vehicle->driver_input() = {i < 300 ? 0.4f : -0.2f, i < 450 ? -1.0f : 1.0f, false, false};
            car.world->step(1.0f / 60.0f);
            const Transform t = car.chassis->transform();
            const float values[] = {t.translation.x, t.translation.y, t.translation.z, t.rotation.column[0].x,
                                    car.vehicle->rpm(), static_cast<float>(car.vehicle->current_gear())};
            unsigned char bytes[sizeof values];
            std::memcpy(bytes, values, sizeof values);
            for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
        }
        return hash;
    };
    EXPECT_EQ(drive(), drive());
}

TEST_F(KitVehicle, SteeringNarrowsWithTheSquareOfSpeedPastItsLimit) {
    Steering steering(0.5f, 10.0f, {true, false});
    struct Case {
        float output;
        float speed;
        float main;
    };
    for (const Case& c : {Case{1.0f, 0.0f, 0.5f}, Case{-0.5f, 9.9f, -0.25f}, Case{1.0f, 20.0f, 0.125f},
                          Case{1.0f, -30.0f, 0.5f}}) {
        steering.update(c.output, c.speed);
        EXPECT_NEAR(steering.main_steering_angle(), c.main, 1e-6f) << c.speed;
        EXPECT_NEAR(steering.wheel_steering_angle(0), c.main, 1e-6f);
        EXPECT_EQ(steering.wheel_steering_angle(1), 0.0f);
    }
}

// A file may give a speed of full steering of 0 or below: the angle stays
// finite and never grows past the full angle, standing or reversing.
TEST_F(KitVehicle, SteeringWithoutASpeedOfFullSteeringStaysWithinItsAngle) {
    struct Case {
        float max_speed;
        float speed;
        float main;
    };
    for (const Case& c : {Case{0.0f, 0.0f, 0.5f}, Case{0.0f, 4.0f, 0.0f}, Case{-10.0f, 0.0f, 0.5f},
                          Case{-10.0f, -5.0f, 0.5f}, Case{-10.0f, 5.0f, 0.0f}}) {
        Steering steering(0.5f, c.max_speed, {true});
        steering.update(1.0f, c.speed);
        EXPECT_EQ(steering.main_steering_angle(), c.main) << c.max_speed << " at " << c.speed;
    }
}

// A script may give any finite wheel radius: the chassis stays where
// numbers are (a huge radius must not make the wheels' rays infinite).
TEST_F(KitVehicle, AnyFiniteWheelRadiusKeepsTheChassisFinite) {
    for (const float radius : {0.0f, -1.0f, 1e30f, std::numeric_limits<float>::max()}) {
        CarScene car;
        ASSERT_NE(car.vehicle, nullptr);
        car.run(0.5f);
        car.vehicle->set_wheel_radius(0, radius);
        car.vehicle->driver_input().accelerator_brake = -1.0f;
        car.run(1.0f);
        const Vector4 p = car.chassis->position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << radius;
        EXPECT_TRUE(std::isfinite(car.vehicle->forward_speed())) << radius;
    }
}

TEST_F(KitVehicle, SleepingChassisIsNotDrivenAndRefusalsAreReported) {
    CarScene car;
    car.run(1.0f);
    car.chassis->deactivate();
    car.vehicle->driver_input().accelerator_brake = -1.0f;
    car.run(1.0f);
    EXPECT_FALSE(car.chassis->is_active());
    EXPECT_NEAR(car.chassis->position().y, 0.0f, 1e-4f);

    auto* no_wheels = new Steering(0.5f, 1.0f, {});
    EXPECT_EQ(RaycastVehicle::create({}, car.chassis, no_wheels, {}), nullptr);
    no_wheels->remove_reference();
    auto* steering = new Steering(0.5f, 1.0f, {true});
    VehicleSetup one_wheel;
    one_wheel.wheels.resize(1);
    EXPECT_EQ(RaycastVehicle::create(one_wheel, nullptr, steering, {}), nullptr);
    EXPECT_EQ(RaycastVehicle::create(one_wheel, car.ground, steering, {}), nullptr);
    steering->remove_reference();
    EXPECT_EQ(errors, 3);
}

}  // namespace
}  // namespace kvr::rigid_body
