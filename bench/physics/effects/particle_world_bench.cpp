// 1,000 debris spheres of a particle world dropped onto a mirrored floor
// and simulated for 600 frames of 1/60 s (each frame: the world's update,
// which copies every actor back into its particle record, then the
// interface's step), against the same spheres dropped straight on Bullet.
// Each iteration builds the scene anew; the goal is at most 1.1 times the
// peer.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <vector>

#include "application/start_up.h"
#include "physics/body_template_database.h"
#include "physics/effects/novodex_interface.h"
#include "physics/effects/novodex_particle_world.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_shapes.h"
#include "raw_bullet_effects.h"
#include "scene/object_3d.h"
#include "script/libraries/timer_manager.h"

namespace {

constexpr int sphere_count = 1000;
constexpr int frames = 600;
constexpr float frame_time = 1.0f / 60.0f;

// Sphere i's start, centimetres: a 10 x 10 x 10 block 30 cm apart, 1 m up.
kvr::Vector3 start(int i) {
    return {static_cast<float>(i % 10) * 30.0f, static_cast<float>(i / 10 % 10) * 30.0f,
            100.0f + static_cast<float>(i / 100) * 30.0f};
}

struct Record {
    kvr::Vector3 position;
    kvr::Vector3 velocity;
    kvr::Vector3 normal;
    kvr::GQuat rotation;
    float birth = 0.0f;
    float death = 1000.0f;
};

void BM_ParticleWorldSpheres(benchmark::State& state) {
    kvr::start_up<kvr::StartUpLibrary::physics_effects>();
    kvr::init_havok_base_system();
    {
        kvr::BodyTemplateDatabase templates;
        kvr::PhysicsWorld world{kvr::PhysicsWorldSettings{}};
        kvr::Object3D owner;
        owner.set_local_position({0, 0, -100});
        owner.update_world_transform();
        kvr::BodyTemplate fixed;
        fixed.flags = kvr::body_flags::fixed;
        kvr::rigid_body::Shape* slab = kvr::rigid_body::BoxShape::create({50, 50, 1, 0});
        kvr::Body floor(slab, fixed, &owner);
        slab->remove_reference();
        floor.set_in_world(true, false);
        kvr::NovodexInterface novodex(NovodexMode::software);
        kvr::NovodexParticleWorld::Parameters parameters;
        parameters.max_particles = sphere_count;
        parameters.max_start_per_frame = sphere_count;
        parameters.kill_sleeping = false;
        for (auto _ : state) {
            state.PauseTiming();
            std::deque<Record> records(sphere_count);
            auto particles = std::make_unique<kvr::NovodexParticleWorld>(false);
            particles->set_parameters(parameters);
            particles->scene()->mirror_body(floor, kvr::NovodexMirrorScene::static_copy);
            for (int i = 0; i < sphere_count; ++i) {
                Record& r = records[static_cast<std::size_t>(i)];
                r.position = start(i);
                particles->add_particle({&r.position, &r.velocity, &r.normal, &r.rotation, &r.birth, &r.death, &r});
            }
            state.ResumeTiming();
            for (int f = 0; f < frames; ++f) {
                kvr::TimerManager::instance().game.advance(frame_time);
                particles->update();
                novodex.update(frame_time);
            }
            novodex.finish_steps();
            benchmark::DoNotOptimize(records.front().position);
            state.PauseTiming();
            particles.reset();
            state.ResumeTiming();
        }
    }
    kvr::shutdown_havok_base_system();
}
BENCHMARK(BM_ParticleWorldSpheres)->Unit(benchmark::kMillisecond);

void BM_BulletSpheres(benchmark::State& state) {
    std::vector<float> positions;
    for (int i = 0; i < sphere_count; ++i) {
        const kvr::Vector3 p = start(i) * 0.01f;
        positions.insert(positions.end(), {p.x, p.y, p.z});
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto spheres = std::make_unique<bench::raw_bullet::DroppedSpheres>(positions, 0.1f);
        state.ResumeTiming();
        float z = 0.0f;
        for (int f = 0; f < frames; ++f) z = spheres->step(frame_time);
        benchmark::DoNotOptimize(z);
        state.PauseTiming();
        spheres.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BulletSpheres)->Unit(benchmark::kMillisecond);

}  // namespace
