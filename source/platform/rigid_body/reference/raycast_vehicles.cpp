#include "platform/rigid_body/reference/raycast_vehicles.h"

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace kvr::rigid_body::reference {

void car_position(int index, float& x, float& y, float& z) {
    x = static_cast<float>(index % 10) * car_spacing;
    y = static_cast<float>(index / 10) * car_spacing * 2.0f;
    z = car_height;
}

double raycast_vehicles(int cars, int steps, float dt) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, -9.82f));

    btStaticPlaneShape plane(btVector3(0, 0, 1), 0);
    btRigidBody::btRigidBodyConstructionInfo ground_info(0, nullptr, &plane);
    btRigidBody ground(ground_info);
    world.addRigidBody(&ground);

    const float (&h)[3] = car_half_extents;
    btBoxShape box(btVector3(h[0], h[1], h[2]));
    // The unit inertias the kit gives a chassis (pitch 1, roll 0.4, yaw 1).
    const btVector3 inertia(car_mass, 0.4f * car_mass, car_mass);
    btDefaultVehicleRaycaster rays(&world);
    btRaycastVehicle::btVehicleTuning tuning;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    for (int n = 0; n < cars; ++n) {
        btRigidBody::btRigidBodyConstructionInfo info(car_mass, nullptr, &box, inertia);
        float x, y, z;
        car_position(n, x, y, z);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(btVector3(x, y, z));
        info.m_friction = 0.5f;
        info.m_restitution = 0.4f;
        info.m_angularDamping = 0.05f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody* body = bodies.back().get();
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body);
        auto vehicle = std::make_unique<btRaycastVehicle>(tuning, body, &rays);
        vehicle->setCoordinateSystem(0, 2, 1);
        for (const float wy : {car_wheel_y, -car_wheel_y}) {
            for (const float wx : {-car_wheel_x, car_wheel_x}) {
                btWheelInfo& wheel = vehicle->addWheel(btVector3(wx, wy, 0), btVector3(0, 0, -1), btVector3(1, 0, 0),
                                                       0.35f, 0.4f, tuning, wy > 0);
                wheel.m_suspensionStiffness = 50.0f;
                wheel.m_wheelsDampingCompression = 3.0f;
                wheel.m_wheelsDampingRelaxation = 3.0f;
                wheel.m_frictionSlip = 1.25f;
                wheel.m_rollInfluence = 0.25f;
                wheel.m_maxSuspensionTravelCm = 35.0f;
                wheel.m_maxSuspensionForce = car_mass * 1000.0f;
            }
        }
        for (int w = 0; w < 4; ++w) {
            vehicle->applyEngineForce(car_engine_force, w);
            vehicle->setSteeringValue(w < 2 ? -car_steering : 0.0f, w);
        }
        world.addAction(vehicle.get());
        vehicles.push_back(std::move(vehicle));
    }
    for (int s = 0; s < steps; ++s) world.stepSimulation(dt, 0, dt);
    double travelled = 0.0;
    for (int n = 0; n < cars; ++n) {
        float x, y, z;
        car_position(n, x, y, z);
        travelled += bodies[static_cast<std::size_t>(n)]->getCenterOfMassPosition().y() - y;
        world.removeAction(vehicles[static_cast<std::size_t>(n)].get());
        world.removeRigidBody(bodies[static_cast<std::size_t>(n)].get());
    }
    world.removeRigidBody(&ground);
    return travelled;
}

}  // namespace kvr::rigid_body::reference
