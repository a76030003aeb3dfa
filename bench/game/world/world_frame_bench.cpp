// One frame of the World (the units' update before and after its fixed
// physics step with the deferred calls after it, the animated objects, the
// culling lists) with 100, 1,000 and 10,000 crates falling onto a ground:
// - BM_WorldFrameUnits: units of a box type with one body each, spawned
//   above the level's ground;
// - BM_WorldFrameBodies: the level's own dynamic bodies.
// The crates stay awake while they fall: every 30 frames they are made
// again (not timed), so that they never come to rest. An item is one unit
// or body; the counter us_per_item is the frame's time over them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/world/world.h"
#include "render/model/model.h"
#include "scene/object_database.h"
#include "scene/model/scene_model_loader.h"
#include "scene/model/scene_model_test_support.h"
#include "script/library_helper.h"
#include "support/record_bytes.h"
#include "support/bench_engine.h"

namespace {

using kvr::script::idstring;

constexpr int frames_per_load = 30;

kvr::Model* box_model(kvr::ObjectDatabase& database, const std::string& name, const kvr::Vector3& half,
                      const kvr::Vector3& position) {
    auto* model = new kvr::Model;
    model->set_name(idstring(name));
    kvr::BoundingVolume volume;
    volume.min = half * -1.0f;
    volume.max = half;
    volume.radius = std::sqrt(kvr::Vector3::dot(half, half));
    volume.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_local_position(position);
    database.add(model);
    return model;
}

// A ground under a grid of `grid` places 100 units apart, and crates on the
// first `count` of them, 200 units up.
std::string scene_bytes(int count, int grid) {
    kvr::ObjectDatabase database;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(grid))));
    const float extent = 50.0f * static_cast<float>(side + 1);
    box_model(database, "ground", {extent, extent, 10.0f}, {0.0f, 0.0f, -10.0f});
    for (int n = 0; n < count; ++n) {
        const float x = 100.0f * static_cast<float>(n % side) - extent;
        const float y = 100.0f * static_cast<float>(n / side) - extent;
        box_model(database, "crate" + std::to_string(n), {20.0f, 20.0f, 20.0f}, {x, y, 200.0f});
    }
    Archive out = kvr::test::growable_archive();
    database.save_content(out);
    return kvr::test::bytes_of(out);
}

// The ground alone, for the units.
constexpr const char* ground_text = R"(<level><load_scene file="\ground.torvan">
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
    file.model("box", {-20, -20, -20}, {20, 20, 20});
    return file.bytes();
}

constexpr const char* level_text = R"(<level><load_scene file="\yard.torvan">
  <bodies name="ground" fixed="true"><s name="ground" collision_type="box"/></bodies>
  <bodies name="crates"><s name="crate*" collision_type="box" mass="10"/></bodies>
</load_scene></level>)";

struct Engine : kvr::bench::BenchEngine<kvr::StartUpLibrary::game_world> {
    Engine() {
        data.write("yard.xml", level_text);
        data.write("ground.xml", ground_text);
        data.write("units/u_crate.xml", unit_text);
        data.write("units/crate.xml", crate_text);
        data.write("units/crate.mdl", crate_model_bytes());
        database.load("\\units");
        world.make_unit_manager(database, {});
    }

    UnitDatabase database;
    World world{"\\data\\textures\\world\\"};
};

Engine& engine() {
    static Engine made;
    return made;
}

void spawn_crates(World& world, int count) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    const float extent = 50.0f * static_cast<float>(side + 1);
    for (int n = 0; n < count; ++n) {
        const float x = 100.0f * static_cast<float>(n % side) - extent;
        const float y = 100.0f * static_cast<float>(n / side) - extent;
        if (world.unit_manager()->spawn_unit(idstring("crate"), {x, y, 200.0f}, kvr::GQuat{}, {}) == nullptr)
            std::abort();
    }
}

void BM_WorldFrameUnits(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Engine& e = engine();
    e.data.write("ground.torvan", scene_bytes(0, count));
    e.world.load("\\ground.xml");
    spawn_crates(e.world, count);
    int frame = 0;
    for (auto _ : state) {
        if (++frame == frames_per_load) {
            state.PauseTiming();
            e.world.delete_all_units();
            // As the engine's step does, so that the deleted crates' memory
            // goes back before the new ones are made.
            kvr::script::safe_point();
            spawn_crates(e.world, count);
            frame = 0;
            state.ResumeTiming();
        }
        // A little over one step, so that every frame takes exactly one.
        e.world.update(1.0f / 30.0f + 0.0001f);
    }
    e.world.unload();
    kvr::script::safe_point();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["us_per_item"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_WorldFrameUnits)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_WorldFrameBodies(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Engine& e = engine();
    e.data.write("yard.torvan", scene_bytes(count, count));
    e.world.load("\\yard.xml");
    if (e.world.bodies().size() != static_cast<std::size_t>(count + 1)) std::abort();
    int frame = 0;
    for (auto _ : state) {
        if (++frame == frames_per_load) {
            state.PauseTiming();
            e.world.load("\\yard.xml");
            frame = 0;
            state.ResumeTiming();
        }
        // A little over one step, so that every frame takes exactly one.
        e.world.update(1.0f / 30.0f + 0.0001f);
    }
    e.world.unload();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["us_per_item"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_WorldFrameBodies)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
