// Building and releasing a scene model of 50 objects and 10 bodies: the
// first build of a level (the scene-model file and its model file read,
// then one model built and released) against every later build, which
// takes the definition and the model file from the loader's caches. An
// item is one model.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "scene/object_database.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_loader.h"
#include "support/record_bytes.h"
#include "support/bench_engine.h"

namespace {

using kvr::script::idstring;

constexpr int object_count = 50;
constexpr int body_count = 10;

// A model file of object_count box models ("part0" ...), one material.
std::string model_file_bytes() {
    kvr::ObjectDatabase database;
    auto* paint = new kvr::Material(idstring("paint"));
    database.add(paint);
    auto* group = new kvr::MaterialGroup;
    group->materials = {paint};
    database.add(group);
    for (int i = 0; i < object_count; ++i) {
        const std::string name = "part" + std::to_string(i);
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        auto* source = new kvr::InterleavedArchiveGP;
        source->set_name(idstring(name + "_vertices"));
        source->set_vertices({{kvr::StreamFormat::float3, kvr::StreamUsage::position}}, 3, positions);
        database.add(source);
        auto* list = new kvr::TopologyArchiveIP;
        list->set_name(idstring(name + "_indices"));
        list->set_indices(3, {0, 1, 2});
        database.add(list);
        auto* model = new kvr::Model;
        model->set_name(idstring(name));
        kvr::IndexedRenderAtom atom;
        atom.geometry = {source};
        atom.indices = list;
        atom.primitive_count = 1;
        atom.vertex_count = 3;
        model->set_groups({atom}, group, {0});
        kvr::BoundingVolume volume;
        volume.min = {-1, -1, -1};
        volume.max = {1, 1, 1};
        volume.radius = std::sqrt(3.0f);
        volume.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
        model->set_bounding_volume(volume);
        model->set_local_position({static_cast<float>(i * 3), 0, 0});
        database.add(model);
    }
    Archive out = kvr::test::growable_archive();
    database.save_content(out);
    return kvr::test::bytes_of(out);
}

std::string definition_text() {
    std::string text = "<dynamic_object>\n<torvan file=\"units/bench/bench.mdl\" orientation_object=\"part0\"/>\n";
    for (int i = 0; i < object_count; ++i) text += "<object name=\"part" + std::to_string(i) + "\"/>\n";
    for (int i = 0; i < body_count; ++i) {
        const std::string part = "part" + std::to_string(i * (object_count / body_count));
        text += "<body name=\"body" + std::to_string(i) + "\"><shape name=\"" + part +
                "\" collision_type=\"box\"/></body>\n";
    }
    return text + "<graphic_group name=\"front\"><object name=\"part1\"/><object name=\"part2\"/></graphic_group>\n"
                  "</dynamic_object>\n";
}

// The engine started up to the scene models, with a memory device and the
// files of one unit type in a data folder.
struct Engine : kvr::bench::BenchEngine<kvr::StartUpLibrary::scene_model> {
    Engine() {
        data.write("units/bench/bench.mdl", model_file_bytes());
        data.write("bench.xml", definition_text());
    }

};

Engine& engine() {
    static Engine made;
    return made;
}

void build_and_release(kvr::SceneModelLoader& loader) {
    kvr::SceneModel* model =
        loader.create_scene_model("bench.xml", {1, 2, 3}, kvr::GQuat{}, idstring("bench"), idstring("bench"));
    if (model == nullptr || model->bodies().size() != body_count) std::abort();
    loader.release_scene_model(model);
}

// Every model of a level's first: the files are read and cached on the way.
void BM_FirstBuild(benchmark::State& state) {
    engine();
    for (auto _ : state) {
        kvr::SceneModelLoader loader;
        build_and_release(loader);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMicrosecond);

// Every later model: definition and model file from the caches.
void BM_CachedBuild(benchmark::State& state) {
    engine();
    kvr::SceneModelLoader loader;
    build_and_release(loader);
    for (auto _ : state) build_and_release(loader);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
