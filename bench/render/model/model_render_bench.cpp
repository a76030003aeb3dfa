// Models handed to the memory device: N models (1,000 and 10,000) of 1 to
// 10 materials each (model i has i % 10 + 1 groups), all sharing one
// vertex source and one index producer, drawn in one queued scene (every
// model's render, then the device's end of scene, which sorts the ambient
// layer by template and depth). Reported as atoms submitted per second and
// as time per model; the cost per model should stay flat from 1,000 to
// 10,000 models (the sort adds a logarithmic factor).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"

namespace {

using namespace kvr;

constexpr int most_materials = 10;

struct Scene {
    explicit Scene(int model_count) {
        start_up<StartUpLibrary::render_model>();
        system.set_device(&device);
        std::vector<float> positions;
        std::vector<std::uint16_t> indices;
        for (int q = 0; q < most_materials; ++q) {
            const float x = static_cast<float>(q);
            for (const float corner : {0.0f, 1.0f, 1.0f, 0.0f})
                positions.insert(positions.end(), {x + corner, corner, 0.0f});
            for (const int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(4 * q + i));
        }
        vertices.set_vertices({{StreamFormat::float3, StreamUsage::position}}, 4 * most_materials,
                              positions.data());
        triangles.set_indices(primitive_triangle_list, indices);
        for (int m = 0; m < most_materials; ++m) {
            auto& material = materials.emplace_back(std::make_unique<Material>());
            material->set_name(script::idstring("m" + std::to_string(m)));
            material->render_template = script::idstring("GOURAUD");
            group.materials.push_back(material.get());
        }
        for (int i = 0; i < model_count; ++i) {
            const int groups = i % most_materials + 1;
            std::vector<IndexedRenderAtom> atoms(static_cast<std::size_t>(groups));
            std::vector<std::int32_t> material_indices;
            for (int g = 0; g < groups; ++g) {
                IndexedRenderAtom& atom = atoms[static_cast<std::size_t>(g)];
                atom.render_layer = 1;
                atom.geometry = {&vertices};
                atom.indices = &triangles;
                atom.first_vertex = 4 * g;
                atom.vertex_count = 4;
                atom.first_index = 6 * g;
                atom.primitive_count = 2;
                material_indices.push_back(g);
            }
            Model& model = *models.emplace_back(std::make_unique<Model>());
            model.set_groups(atoms, &group, material_indices);
            model.set_local_position({static_cast<float>(i % 100), 0.0f, static_cast<float>(i / 100)});
            model.update_world_transform();
            atom_count += groups;
        }
    }
    ~Scene() {
        models.clear();
        system.set_device(nullptr);
    }

    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    InterleavedArchiveGP vertices;
    TopologyArchiveIP triangles;
    MaterialGroup group;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Model>> models;
    std::int64_t atom_count = 0;
};

void BM_ModelsThroughMemoryDevice(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.device.begin_scene();
        for (const auto& model : scene.models) model->render(&scene.device);
        scene.device.end_scene();
        scene.device.present_frame();
    }
    state.counters["atoms/s"] = benchmark::Counter(static_cast<double>(scene.atom_count),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_model"] =
        benchmark::Counter(static_cast<double>(scene.models.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelsThroughMemoryDevice)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The models' share alone: their render calls, which queue the atoms; the
// device's sort and drawing at the end of the scene are not timed.
void BM_ModelsQueueTheirAtoms(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.device.begin_scene();
        for (const auto& model : scene.models) model->render(&scene.device);
        state.PauseTiming();
        scene.device.end_scene();
        scene.device.present_frame();
        state.ResumeTiming();
    }
    state.counters["atoms/s"] = benchmark::Counter(static_cast<double>(scene.atom_count),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_model"] =
        benchmark::Counter(static_cast<double>(scene.models.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelsQueueTheirAtoms)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
