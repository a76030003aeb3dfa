// Physics movers walking a ramped level: 100 and 1,000 movers, each in a
// lane of its own, walk along +x at 2 m/s over a ground and up a 20 degree
// ramp; an iteration is one frame (every mover's step, then the physics
// step at 1/30 s). The peer is Bullet's btKinematicCharacterController on
// the same level and paths, called directly (raw_bullet_movers.cpp).
// us_per_mover is a frame's time over the movers: it should stay flat from
// 100 to 1,000; mean_feet shows how far up the ramp they got.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/units/movers/mover.h"
#include "physics/body_description.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_world.h"
#include "raw_bullet_movers.h"
#include "render/model/model.h"
#include "script/libraries/timer_manager.h"
#include "support/bench_engine.h"
#include "xml/xml_parser.h"

namespace {

using namespace bench_movers;
using kvr::Vector3;

constexpr float dt = 1.0f / 30.0f;
// A run is 150 frames: 5 s, the last movers' paths up the ramp.
constexpr int frame_count = 150;

struct Level {
    explicit Level(int count) {
        const float width = static_cast<float>(count) * lane_spacing;
        kvr::PhysicsWorldSettings settings;
        settings.level_minimum = {-5000.0f, -width - 1000.0f, -5000.0f};
        settings.level_maximum = {5000.0f, width + 1000.0f, 5000.0f};
        world = std::make_unique<kvr::PhysicsWorld>(settings);
        box("ground", {0, 0, -50}, {3000, width, 50}, 0.0f);
        const float a = ramp_degrees * 0.017453292f;
        const Vector3 up{-std::sin(a), 0, std::cos(a)};
        const Vector3 along{std::cos(a), 0, std::sin(a)};
        box("ramp", Vector3{ramp_start, 0, 0} - up * ramp_half_thickness + along * ramp_half_length,
            {ramp_half_length, width, ramp_half_thickness}, -a);
        kvr::XMLParser parser;
        parser.parse_memory("<mover size='60 60 180' mass='70'/>");
        const std::unique_ptr<kvr::MoverData> data = kvr::MoverData::from_xml(parser.root);
        for (int n = 0; n < count; ++n) {
            const Vector3 feet{0, static_cast<float>(n) * lane_spacing, 0.1f};
            movers.push_back(data->create_mover(nullptr, feet + Vector3{0, 0, data->height_offset()}));
        }
    }
    ~Level() {
        movers.clear();
        for (auto& body : bodies) body->set_in_world(false, false);
    }

    // A fixed box of the half size about the centre, turned about y.
    void box(const char* name, const Vector3& centre, const Vector3& half, float turn) {
        auto& model = models.emplace_back(std::make_unique<kvr::Model>());
        model->set_name(kvr::script::idstring(name));
        kvr::BoundingVolume volume;
        volume.min = Vector3{} - half;
        volume.max = half;
        volume.flags = kvr::BoundingVolume::box_valid;
        model->set_bounding_volume(volume);
        kvr::Matrix4 m = kvr::GQuat::from_axis_angle({0, 1, 0}, turn).to_matrix();
        m.m[3][0] = centre.x;
        m.m[3][1] = centre.y;
        m.m[3][2] = centre.z;
        model->set_local_transform(m);
        model->update_world_transform();
        kvr::XMLParser document;
        document.parse_memory(std::string("<body name='") + name +
                              "' material='none' fixed='true'><s name='" + name +
                              "' collision_type='box' mass='1'/></body>");
        kvr::BodyDescriptionSet set;
        set.load_element(document.root, {{model->name(), model.get()}});
        std::unique_ptr<kvr::Physic> made = set[0].create();
        bodies.emplace_back(static_cast<kvr::Body*>(made.release()));
        bodies.back()->set_in_world(true, false);
    }

    void frame() {
        kvr::ChildTimer& game = kvr::TimerManager::instance().game;
        game.set_time(game.time() + dt);
        const Vector3 way{walk_speed * dt, 0, 0};
        for (auto& mover : movers) mover->update(dt, way, kvr::GQuat{});
        world->kit_world()->step(dt);
    }

    double mean_feet() const {
        double sum = 0.0;
        for (const auto& mover : movers) sum += mover->position.z - mover_height * 0.5f;
        return sum / static_cast<double>(movers.size());
    }

    std::vector<std::unique_ptr<kvr::Model>> models;
    std::unique_ptr<kvr::PhysicsWorld> world;
    std::vector<std::unique_ptr<kvr::Body>> bodies;
    std::vector<std::unique_ptr<kvr::Mover>> movers;
};

struct Engine : kvr::bench::BenchEngine<kvr::StartUpLibrary::game_units> {};

Engine& engine() {
    static Engine made;
    return made;
}

void BM_MoversBullet(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CharacterWorld world(count);
    for (auto _ : state) world.step(dt);
    state.counters["mean_feet"] = world.mean_feet();
    state.counters["us_per_mover"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MoversEngine(benchmark::State& state) {
    engine();
    const int count = static_cast<int>(state.range(0));
    Level level(count);
    for (auto _ : state) level.frame();
    state.counters["mean_feet"] = level.mean_feet();
    state.counters["us_per_mover"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The peer and ours interleaved, at each count.
BENCHMARK(BM_MoversBullet)->Arg(100)->Iterations(frame_count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoversEngine)->Arg(100)->Iterations(frame_count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoversBullet)->Arg(1000)->Iterations(frame_count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoversEngine)->Arg(1000)->Iterations(frame_count)->Unit(benchmark::kMillisecond);

}  // namespace
