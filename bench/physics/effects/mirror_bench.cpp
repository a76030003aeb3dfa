// 100 moving bodies of the game's physics world mirrored as kinematic
// copies into an effect scene, each step running the interface's frame
// (every copy is moved to its body's pose, the scene steps, the step is
// fetched), against the same job straight on Bullet: 100 kinematic spheres
// of one world copied into another, which steps. The bodies stand still,
// so that moving the game's own world is not counted; the copies are moved
// all the same. BM_MirrorsAgainstBullet times the two alternately and
// prints the ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "application/start_up.h"
#include "physics/effects/novodex_interface.h"
#include "physics/effects/novodex_scenes.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_shapes.h"
#include "raw_bullet_effects.h"
#include "scene/object_3d.h"
#include "support/paired.h"

namespace {

constexpr int body_count = 100;
constexpr float step_time = 1.0f / 60.0f;

// Body i's place at step s, centimetres.
kvr::Vector3 place(int i, int s) {
    const float angle = 0.01f * static_cast<float>(s) + static_cast<float>(i);
    return {static_cast<float>(i % 10) * 300.0f + 50.0f * std::cos(angle),
            static_cast<float>(i / 10) * 300.0f + 50.0f * std::sin(angle), 100.0f};
}

// The game's bodies and their copies in the software scene.
struct MirroredBodies {
    MirroredBodies() {
        kvr::start_up<kvr::StartUpLibrary::physics_effects>();
        kvr::init_havok_base_system();
        templates = std::make_unique<kvr::BodyTemplateDatabase>();
        world = std::make_unique<kvr::PhysicsWorld>(kvr::PhysicsWorldSettings{});
        kvr::BodyTemplate parameters;
        parameters.flags = kvr::body_flags::keyframed;
        for (int i = 0; i < body_count; ++i) {
            owners.push_back(std::make_unique<kvr::Object3D>());
            owners.back()->set_local_position(place(i, 0));
            owners.back()->update_world_transform();
            kvr::rigid_body::Shape* sphere = kvr::rigid_body::SphereShape::create(0.5f);
            bodies.push_back(std::make_unique<kvr::Body>(sphere, parameters, owners.back().get()));
            sphere->remove_reference();
            bodies.back()->set_in_world(true, false);
        }
        novodex = std::make_unique<kvr::NovodexInterface>(NovodexMode::software);
        scene = novodex->software_fx_scene();
        for (const auto& body : bodies) scene->mirror_body(*body, kvr::NovodexMirrorScene::kinematic_copy);
    }
    ~MirroredBodies() {
        benchmark::DoNotOptimize(scene->actors().front()->global_position());
        novodex->release_scene(scene);
        novodex.reset();
        bodies.clear();
        owners.clear();
        world.reset();
        templates.reset();
        kvr::shutdown_havok_base_system();
    }
    void step() {
        novodex->update(step_time);
        novodex->finish_steps();
    }

    // Made before the world and gone after it, as in a level.
    std::unique_ptr<kvr::BodyTemplateDatabase> templates;
    std::unique_ptr<kvr::PhysicsWorld> world;
    std::vector<std::unique_ptr<kvr::Object3D>> owners;
    std::vector<std::unique_ptr<kvr::Body>> bodies;
    std::unique_ptr<kvr::NovodexInterface> novodex;
    kvr::NovodexFXScene* scene = nullptr;
};

bench::raw_bullet::MirrorScene bullet_mirrors() {
    std::vector<float> positions;
    for (int i = 0; i < body_count; ++i) {
        const kvr::Vector3 p = place(i, 0) * 0.01f;
        positions.insert(positions.end(), {p.x, p.y, p.z});
    }
    return bench::raw_bullet::MirrorScene(positions, 0.5f);
}

void BM_MirroredKinematicBodies(benchmark::State& state) {
    MirroredBodies mirrored;
    for (auto _ : state) mirrored.step();
}
BENCHMARK(BM_MirroredKinematicBodies);

void BM_BulletKinematicBodies(benchmark::State& state) {
    bench::raw_bullet::MirrorScene scene = bullet_mirrors();
    for (auto _ : state) scene.follow_and_step(step_time);
}
BENCHMARK(BM_BulletKinematicBodies);

void BM_MirrorsAgainstBullet(benchmark::State& state) {
    MirroredBodies mirrored;
    bench::raw_bullet::MirrorScene scene = bullet_mirrors();
    kvr::bench::time_alternately(state, 16, [&] { mirrored.step(); }, [&] { scene.follow_and_step(step_time); });
}
BENCHMARK(BM_MirrorsAgainstBullet);

}  // namespace
