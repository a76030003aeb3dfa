// 100 cars driving 600 steps of 1/60 s on a plane: through the kit's
// vehicles (platform/rigid_body/kit_vehicle.h: driver input, steering,
// engine, transmission, brakes, aerodynamics, then Bullet's ray-cast
// wheels, stepped by a world action) at full throttle, and the same cars
// written straight on Bullet's btRaycastVehicle with a constant engine
// force (reference/raycast_vehicles.h). mean_travel is how far a car got
// along y, metres.
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/havok_base_system.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_vehicle.h"
#include "platform/rigid_body/kit_world.h"
#include "platform/rigid_body/reference/raycast_vehicles.h"

namespace {

using namespace kvr::rigid_body;
namespace reference = kvr::rigid_body::reference;

constexpr int car_count = 100;
constexpr int step_count = 600;
constexpr float dt = 1.0f / 60.0f;

class DriveCar final : public Action {
public:
    explicit DriveCar(RaycastVehicle* vehicle) : vehicle_(vehicle) {}
    ~DriveCar() override { release(vehicle_); }
    void apply(float step) override { vehicle_->step(step); }

private:
    RaycastVehicle* vehicle_;
};

double kit_vehicles() {
    World* world = World::create({});
    PlaneShape* plane = PlaneShape::create({0, 0, 1, 0}, 0.0f);
    RigidBodyInfo ground_info;
    ground_info.shape = plane;
    ground_info.motion_type = MotionType::fixed;
    RigidBody* ground = RigidBody::create(ground_info);
    world->add_body(ground);
    const float (&h)[3] = reference::car_half_extents;
    BoxShape* box = BoxShape::create({h[0], h[1], h[2], 0});
    VehicleSetup setup;
    setup.chassis_mass = reference::car_mass;
    for (const float y : {reference::car_wheel_y, -reference::car_wheel_y}) {
        for (const float x : {-reference::car_wheel_x, reference::car_wheel_x}) {
            VehicleWheelSetup wheel;
            wheel.hardpoint = {x, y, 0.0f, 0.0f};
            wheel.does_steer = y > 0.0f;
            setup.wheels.push_back(wheel);
        }
    }
    std::vector<RigidBody*> chassis;
    for (int n = 0; n < car_count; ++n) {
        RigidBodyInfo info;
        info.shape = box;
        reference::car_position(n, info.position.x, info.position.y, info.position.z);
        info.mass = reference::car_mass;
        for (int r = 0; r < 3; ++r) {
            info.inertia[r] = {};
        }
        info.inertia[0].x = info.inertia[1].y = info.inertia[2].z = reference::car_mass;
        RigidBody* body = RigidBody::create(info);
        body->set_never_deactivate(true);
        world->add_body(body);
        chassis.push_back(body);
        auto* steering = new Steering(0.6f, 31.0f, {true, true, false, false});
        RaycastVehicle* vehicle = RaycastVehicle::create(setup, body, steering, {});
        steering->remove_reference();
        vehicle->driver_input() = {reference::car_steering / 0.6f, -1.0f, false, false};
        auto* action = new DriveCar(vehicle);
        world->add_action(action);
        action->remove_reference();
    }
    for (int s = 0; s < step_count; ++s) world->step(dt);
    double travelled = 0.0;
    for (int n = 0; n < car_count; ++n) {
        float x, y, z;
        reference::car_position(n, x, y, z);
        travelled += chassis[static_cast<std::size_t>(n)]->position().y - y;
        release(chassis[static_cast<std::size_t>(n)]);
    }
    release(ground);
    release(box);
    release(plane);
    release(world);
    return travelled;
}

void BM_VehiclesKit(benchmark::State& state) {
    kvr::init_havok_base_system();
    double travelled = 0.0;
    for (auto _ : state) travelled = kit_vehicles();
    state.counters["mean_travel"] = travelled / car_count;
    kvr::shutdown_havok_base_system();
}

void BM_VehiclesRawBullet(benchmark::State& state) {
    double travelled = 0.0;
    for (auto _ : state) travelled = reference::raycast_vehicles(car_count, step_count, dt);
    state.counters["mean_travel"] = travelled / car_count;
}

}  // namespace

BENCHMARK(BM_VehiclesKit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VehiclesRawBullet)->Unit(benchmark::kMillisecond);
