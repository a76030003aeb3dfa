// Physics effects on crates (units of a box type with one body each, on a
// level's ground: world actions search units' bodies), each iteration one World frame of
// one physics step (1/30 s) after which the effect acts; runs of 600
// steps:
// - BM_PushEngine / BM_PushBullet: a world applied action pushing every
//   crate inside a sphere each step, against the same impulses applied
//   straight on Bullet (raw_bullet_forces.cpp) before its step;
// - BM_DampEngine / BM_DampBullet: a world damp action steering every
//   crate towards a rising velocity under a clamped acceleration, against
//   the same forces on Bullet;
// - BM_WaterEngine: a world water action holding 1,000 and 10,000 crates
//   afloat (submerged volume, buoyancy, drag, rotational damping);
//   BM_WaterBullet: Bullet alone, the same crates held afloat by a plain
//   lift and damper, which tells Bullet's own growth from ours.
// Both sides include their physics step; the Bullet side's bodies, ground
// and solver are those the World makes (raw_bullet_forces.cpp). us_per_body
// is the step's time over the crates: for the water it should stay flat
// from 1,000 to 10,000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects/physical/physics_effect_manager.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/world/world.h"
#include "game/world/world_query.h"
#include "physics/physic.h"
#include "raw_bullet_forces.h"
#include "render/model/model.h"
#include "scene/model/scene_model.h"
#include "scene/object_database.h"
#include "scene/model/scene_model_test_support.h"
#include "script/libraries/timer_manager.h"
#include "script/library_helper.h"
#include "script/script_value.h"
#include "support/bench_engine.h"
#include "support/record_bytes.h"

namespace {

using namespace bench_forces;
using kvr::script::idstring;
using kvr::script::ScriptValue;

constexpr float dt = 1.0f / 30.0f;
constexpr int step_count = 600;

// The push: a mass of 1 at 150 cm/s upwards every step, less than gravity
// takes back, so the crates stay on the ground and awake. The damp: a
// goal of 100 cm/s upwards over 0.5 s, clamped to 500 cm/s^2. The water:
// its top 100 cm above the ground's, the crates a sixth of its density.
constexpr float push_mass = 1.0f;
constexpr float push_speed = 150.0f;
constexpr float push_radius = 100000.0f;
constexpr float damp_speed = 100.0f;
constexpr float damp_time = 0.5f;
constexpr float damp_limit = 500.0f;
constexpr float water_level = 100.0f;
constexpr float water_density = 1000.0f;

constexpr const char* effects_text = R"xml(<effects>
  <sphere name="everywhere" radius="100000"/>
  <push name="shove" velocity="vector(0, 0, 150)" mass="1" delay="0.001"/>
  <damp name="steer" velocity="vector(0, 0, 100)" time="0.5" max_acceleration="500"/>
  <water name="pond" level="100" density="1000"/>
  <effect name="push"><world action="shove" shape="everywhere"/></effect>
  <effect name="damp"><world action="steer" shape="everywhere"/></effect>
  <effect name="water"><world action="pond" shape="everywhere"/></effect>
</effects>)xml";

// The ground alone: world actions search units' bodies, so the crates are
// units of a box type with one body each, spawned onto it.
constexpr const char* level_text = R"(<level><load_scene file="\yard.torvan">
  <bodies name="ground" fixed="true"><s name="ground" collision_type="box"/></bodies>
</load_scene></level>)";

constexpr const char* unit_text = R"(<units><unit name="crate" type="prop" slot="2">
  <model file="units\crate.xml"/></unit></units>)";

constexpr const char* crate_text = R"(<dynamic_object>
<torvan file="units\crate.mdl" orientation_object="root"/>
<object name="root"/><object name="box"/>
<body name="body"><shape name="box" collision_type="box" mass="10"/></body>
</dynamic_object>)";

std::string crate_model_bytes() {
    kvr::test::ModelFile file;
    file.node("root");
    file.model("box", {-crate_half, -crate_half, -crate_half}, {crate_half, crate_half, crate_half});
    return file.bytes();
}

// A ground whose top is at z = 0, wide enough for the crates' grid.
std::string ground_bytes(int count) {
    kvr::ObjectDatabase database;
    auto* model = new kvr::Model;
    model->set_name(idstring("ground"));
    const float extent = crate_spacing * (std::ceil(std::sqrt(static_cast<float>(count))) + 1.0f);
    const kvr::Vector3 half{extent, extent, 10.0f};
    kvr::BoundingVolume volume;
    volume.min = half * -1.0f;
    volume.max = half;
    volume.radius = std::sqrt(kvr::Vector3::dot(half, half));
    volume.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_local_position({0.0f, 0.0f, -10.0f});
    database.add(model);
    Archive out = kvr::test::growable_archive();
    database.save_content(out);
    return kvr::test::bytes_of(out);
}

struct Engine : kvr::bench::BenchEngine<kvr::StartUpLibrary::effects_physical> {
    Engine() {
        data.write("data/effects/p_bench.xml", effects_text);
        data.write("yard.xml", level_text);
        data.write("units/u_crate.xml", unit_text);
        data.write("units/crate.xml", crate_text);
        data.write("units/crate.mdl", crate_model_bytes());
        database.load("\\units");
        // The World reads the effects when it is made.
        world = std::make_unique<World>("\\data\\textures\\world\\");
        world->make_unit_manager(database, {});
        manager = dynamic_cast<kvr::physics_effects::PhysicsEffectManager*>(world->physic_effects());
        if (manager == nullptr) std::abort();
    }
    ~Engine() { world.reset(); }

    // The level with `count` crates on its ground, the effect playing at
    // the origin and the camera there.
    void start(int count, const char* effect) {
        data.write("yard.torvan", ground_bytes(count));
        world->load("\\yard.xml");
        crates.clear();
        for (int n = 0; n < count; ++n) {
            float x, y, z;
            crate_position(n, count, x, y, z);
            kvr::Unit* crate = world->unit_manager()->spawn_unit(idstring("crate"), {x, y, z}, kvr::GQuat{}, {});
            if (crate == nullptr || crate->scene_model() == nullptr || crate->scene_model()->bodies().empty())
                std::abort();
            crates.push_back(crate->scene_model()->bodies().front().get());
        }
        kvr::TimerManager::instance().game.set_time(0.0f);
        kvr::record_world_view({});
        if (manager->play({ScriptValue::from_string(effect), ScriptValue::from_vector3({0, 0, 0})}) == -1)
            std::abort();
    }
    void frame() {
        kvr::TimerManager::instance().game.advance(dt);
        // A little over one step, so that every frame takes exactly one.
        world->update(dt + 0.0001f);
    }
    // The crates' mean height; then the effect stops and the level goes.
    double stop() {
        double sum = 0.0;
        for (const kvr::Body* crate : crates) sum += crate->position().z;
        const double mean = sum / static_cast<double>(crates.size());
        manager->stop_all();
        world->delete_all_units();
        world->unload();
        kvr::script::safe_point();
        crates.clear();
        return mean;
    }

    UnitDatabase database;
    std::unique_ptr<World> world;
    kvr::physics_effects::PhysicsEffectManager* manager = nullptr;
    std::vector<const kvr::Body*> crates;
};

Engine& engine() {
    static Engine made;
    return made;
}

void report(benchmark::State& state, int count, double mean_height) {
    state.counters["mean_height"] = mean_height;
    state.counters["us_per_body"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run_engine(benchmark::State& state, const char* effect) {
    const int count = static_cast<int>(state.range(0));
    Engine& e = engine();
    e.start(count, effect);
    for (auto _ : state) e.frame();
    report(state, count, e.stop());
}

void BM_PushEngine(benchmark::State& state) { run_engine(state, "push"); }
void BM_DampEngine(benchmark::State& state) { run_engine(state, "damp"); }
void BM_WaterEngine(benchmark::State& state) { run_engine(state, "water"); }

void BM_PushBullet(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ForcedCrates crates(count);
    for (auto _ : state) crates.push_and_step(push_mass, 0.0f, 0.0f, push_speed, push_radius, dt);
    report(state, count, crates.mean_height());
}

void BM_DampBullet(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ForcedCrates crates(count);
    for (auto _ : state) crates.damp_and_step(0.0f, 0.0f, damp_speed, damp_time, damp_limit, dt);
    report(state, count, crates.mean_height());
}

void BM_WaterBullet(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ForcedCrates crates(count);
    for (auto _ : state) crates.float_and_step(water_level, water_density, dt);
    report(state, count, crates.mean_height());
}

// The peer and ours interleaved.
BENCHMARK(BM_PushBullet)->Arg(1000)->Iterations(step_count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushEngine)->Arg(1000)->Iterations(step_count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DampBullet)->Arg(1000)->Iterations(step_count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DampEngine)->Arg(1000)->Iterations(step_count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaterBullet)->Arg(1000)->Arg(10000)->Iterations(step_count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaterEngine)->Arg(1000)->Arg(10000)->Iterations(step_count)->Unit(benchmark::kMillisecond);

}  // namespace
