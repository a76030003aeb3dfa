// 1,000 boxes falling on a plane for 600 steps of 1/60 s: through the
// engine (bodies made from a body description of a model, the physics
// world's fixed steps, each body writing its owner after every step),
// through the kit layer alone (mass properties from the physics code,
// bodies and world of platform/rigid_body), and the same scene written
// straight on Bullet.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "physics/body_description.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "render/model/model.h"
#include "xml/xml_parser.h"
#include "physics/mass_properties.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "platform/rigid_body/reference/falling_boxes.h"

namespace {

using namespace kvr::rigid_body;
namespace reference = kvr::rigid_body::reference;

constexpr int box_count = 1000;
constexpr int step_count = 600;
constexpr float dt = 1.0f / 60.0f;

double kit_falling_boxes() {
    World* world = World::create({});
    PlaneShape* plane = PlaneShape::create({0, 0, 1, 0}, 0.0f);
    RigidBodyInfo ground_info;
    ground_info.shape = plane;
    ground_info.motion_type = MotionType::fixed;
    RigidBody* ground = RigidBody::create(ground_info);
    world->add_body(ground);
    const float h = reference::box_half_extent;
    BoxShape* box = BoxShape::create({h, h, h, 0});
    kvr::MassProperties mass;
    kvr::MassProperties::of_box(box->half_extents(), reference::box_mass, mass);
    std::vector<RigidBody*> bodies;
    for (int n = 0; n < box_count; ++n) {
        RigidBodyInfo info;
        info.shape = box;
        reference::box_position(n, info.position.x, info.position.y, info.position.z);
        info.mass = mass.mass;
        info.center_of_mass = mass.center;
        for (int r = 0; r < 3; ++r) info.inertia[r] = mass.inertia[r];
        bodies.push_back(RigidBody::create(info));
        world->add_body(bodies.back());
    }
    for (int s = 0; s < step_count; ++s) world->step(dt);
    double heights = 0.0;
    for (RigidBody* body : bodies) {
        heights += body->position().z;
        release(body);
    }
    release(ground);
    release(box);
    release(plane);
    release(world);
    return heights;
}

void BM_FallingBoxesKit(benchmark::State& state) {
    kvr::init_havok_base_system();
    kvr::install_custom_havok_error();
    double heights = 0.0;
    for (auto _ : state) heights = kit_falling_boxes();
    state.counters["mean_height"] = heights / box_count;
    kvr::shutdown_havok_base_system();
}

void BM_FallingBoxesRawBullet(benchmark::State& state) {
    double heights = 0.0;
    for (auto _ : state) heights = reference::falling_boxes(box_count, step_count, dt);
    state.counters["mean_height"] = heights / box_count;
}

double engine_falling_boxes() {
    // The boxes' model: half extent 0.4 m with the collision radius (1 unit).
    kvr::Model box_model;
    box_model.set_name(kvr::script::idstring("box"));
    kvr::BoundingVolume volume;
    const float h = reference::box_half_extent * 100.0f - 1.0f;
    volume.min = {-h, -h, -h};
    volume.max = {h, h, h};
    volume.flags = kvr::BoundingVolume::box_valid;
    box_model.set_bounding_volume(volume);
    kvr::XMLParser document;
    document.parse_memory(
        "<body name='box' material='none' lin_damping='0' ang_damping='0.05' friction='0.5' "
        "restitution='0.4'><shape name='box' collision_type='box' mass='10'/></body>");
    kvr::BodyDescriptionSet set;
    set.load_element(document.root, {{box_model.name(), &box_model}});

    kvr::PhysicsWorldSettings settings;
    settings.rate = 60;
    settings.level_minimum = {-10000, -10000, -10000};
    settings.level_maximum = {10000, 10000, 10000};
    kvr::PhysicsWorld world(settings);
    PlaneShape* plane = PlaneShape::create({0, 0, 1, 0}, 0.0f);
    kvr::BodyTemplate ground_template;
    ground_template.flags |= kvr::body_flags::fixed;
    ground_template.friction = 0.5f;
    ground_template.restitution = 0.4f;
    kvr::Object3D ground_owner;
    kvr::Body ground(plane, ground_template, &ground_owner);
    ground.set_in_world(true, false);

    std::vector<std::unique_ptr<kvr::Object3D>> owners;
    std::vector<std::unique_ptr<kvr::Physic>> bodies;
    for (int n = 0; n < box_count; ++n) {
        auto& owner = owners.emplace_back(std::make_unique<kvr::Object3D>());
        kvr::Vector3 p;
        reference::box_position(n, p.x, p.y, p.z);
        owner->set_local_position(p * 100.0f);
        owner->update_world_transform();
        bodies.push_back(set[0].create(owner.get()));
        bodies.back()->set_in_world(true, false);
    }
    while (world.step_count() < step_count) {
        if (world.step(dt) == 0) continue;
        for (auto& body : bodies) body->apply_animation();
    }
    double heights = 0.0;
    for (auto& owner : owners) heights += owner->world_position().z * 0.01;
    bodies.clear();
    release(plane);
    return heights;
}

void BM_FallingBoxesEngine(benchmark::State& state) {
    kvr::init_havok_base_system();
    kvr::install_custom_havok_error();
    kvr::BodyTemplateDatabase database;
    double heights = 0.0;
    for (auto _ : state) heights = engine_falling_boxes();
    state.counters["mean_height"] = heights / box_count;
    kvr::shutdown_havok_base_system();
}

BENCHMARK(BM_FallingBoxesRawBullet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FallingBoxesKit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FallingBoxesEngine)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
