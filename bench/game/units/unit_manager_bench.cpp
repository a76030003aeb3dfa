// The unit manager: spawning and deleting units of five types (an item is
// one unit spawned and deleted) against a plain loop that makes and releases
// the same scene models with their bodies in the world, and one frame
// (pre_update and update) of the manager at 100 to 100,000 units (an item
// is one unit; the time per item should stay flat): idle units, whose
// bodies sleep in a world without gravity that holds the whole grid (they
// rest out of the manager's walk: the counter "resting" is their share),
// and awake ones, whose bodies never stepped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "scene/model/scene_model_test_support.h"
#include "script/library_helper.h"
#include "support/bench_engine.h"

namespace {

using kvr::script::idstring;

constexpr int type_count = 5;

std::string type_name(int i) { return "type" + std::to_string(i); }

// Five types in five slots, each with its own small model and one body.
std::string unit_definitions() {
    std::string text = "<units>\n";
    for (int i = 0; i < type_count; ++i) {
        text += "<unit name=\"" + type_name(i) + "\" type=\"bench\" slot=\"" + std::to_string(i + 1) +
                "\"><model file=\"units\\" + type_name(i) + ".xml\"/></unit>\n";
    }
    return text + "</units>\n";
}

std::string model_definition(int i) {
    return "<dynamic_object>\n<torvan file=\"units\\" + type_name(i) +
           ".mdl\" orientation_object=\"root\"/>\n<object name=\"root\"/>\n<object name=\"box\"/>\n"
           "<body name=\"body\"><shape name=\"box\" collision_type=\"box\"/></body>\n</dynamic_object>\n";
}

std::string model_file() {
    kvr::test::ModelFile file;
    file.node("root");
    file.model("box", {-20, -20, -20}, {20, 20, 20});
    return file.bytes();
}

struct Engine : kvr::bench::BenchEngine<kvr::StartUpLibrary::game_units> {
    Engine() {
        data.write("units/u_bench.xml", unit_definitions());
        for (int i = 0; i < type_count; ++i) {
            data.write("units/" + type_name(i) + ".xml", model_definition(i));
            data.write("units/" + type_name(i) + ".mdl", model_file());
        }
        database.load("\\units");
    }

    // Bodies beyond the world's extent are left out of it and never sleep.
    static kvr::PhysicsWorldSettings weightless() {
        kvr::PhysicsWorldSettings settings;
        settings.gravity = {0.0f, 0.0f, 0.0f};
        settings.level_minimum = {0.0f, 0.0f, -100.0f};
        settings.level_maximum = {10000.0f, 100000.0f, 100.0f};
        return settings;
    }

    kvr::PhysicsWorld world{weightless()};
    UnitDatabase database;
    UnitManager manager{nullptr, database};
};

Engine& engine() {
    static Engine made;
    return made;
}

void spawn(UnitManager& manager, int count) {
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>(i % 100) * 100.0f;
        const float y = static_cast<float>(i / 100) * 100.0f;
        if (manager.spawn_unit(idstring(type_name(i % type_count)), {x, y, 0}, kvr::GQuat{}, {}) == nullptr) {
            std::abort();
        }
    }
}

// 10,000 units spawned, then deleted one by one in spawn order.
void BM_SpawnAndDelete(benchmark::State& state) {
    UnitManager& manager = engine().manager;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        spawn(manager, count);
        while (!manager.units().empty()) manager.delete_unit(manager.units().front());
        // Where the engine frees what its step deleted.
        kvr::script::safe_point();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SpawnAndDelete)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same scene models and bodies, made and released by a plain loop.
void BM_SceneModelsAndBodies(benchmark::State& state) {
    kvr::SceneModelLoader& loader = engine().manager.factory().scene_models();
    const int count = static_cast<int>(state.range(0));
    std::vector<kvr::SceneModel*> models;
    models.reserve(static_cast<std::size_t>(count));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const float x = static_cast<float>(i % 100) * 100.0f;
            const float y = static_cast<float>(i / 100) * 100.0f;
            const std::string file = "units\\" + type_name(i % type_count) + ".xml";
            kvr::SceneModel* model = loader.create_scene_model(file, {x, y, 0}, kvr::GQuat{}, idstring(), idstring());
            if (model == nullptr) std::abort();
            for (const auto& body : model->bodies()) body->set_in_world(true, true);
            models.push_back(model);
        }
        for (kvr::SceneModel* model : models) loader.release_scene_model(model);
        models.clear();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SceneModelsAndBodies)->Arg(10000)->Unit(benchmark::kMicrosecond);

void frames(benchmark::State& state, bool asleep) {
    Engine& made = engine();
    UnitManager& manager = made.manager;
    const int count = static_cast<int>(state.range(0));
    spawn(manager, count);
    // Bodies at rest would fall asleep after two seconds of frames, and
    // 100,000 of them take minutes to step there: they are put to sleep at
    // once, as a loaded save game does with bodies saved asleep, and the
    // frames run until the world has told every model.
    if (asleep) {
        for (kvr::Unit* unit : manager.units()) unit->scene_model()->bodies().front()->deactivate();
    }
    const auto sleeping = [&manager] {
        return std::none_of(manager.units().begin(), manager.units().end(), [](const kvr::Unit* unit) {
            return unit->scene_model()->bodies().front()->awake() || unit->scene_model()->update_flag();
        });
    };
    for (int frame = 0; asleep && frame < 3600 && (frame < 3 || frame % 60 != 0 || !sleeping()); ++frame) {
        manager.pre_update();
        made.world.step(1.0f / 60.0f);
        manager.update();
    }
    for (auto _ : state) {
        manager.pre_update();
        manager.update();
    }
    const auto resting = std::count_if(manager.updating_units().begin(), manager.updating_units().end(),
                                       [](const kvr::Unit* unit) { return unit->resting(); });
    state.counters["resting"] = static_cast<double>(resting) / static_cast<double>(count);
    manager.delete_all_units();
    state.SetItemsProcessed(state.iterations() * count);
}

// One frame of the manager over idle units.
void BM_Frame(benchmark::State& state) { frames(state, true); }
BENCHMARK(BM_Frame)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One frame over units whose bodies are awake (each writes its pose).
void BM_FrameAwake(benchmark::State& state) { frames(state, false); }
BENCHMARK(BM_FrameAwake)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
