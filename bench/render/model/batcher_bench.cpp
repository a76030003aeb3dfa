// Instances of one mesh (a box: 24 vertices, 12 triangles, one material)
// drawn through the memory device, per frame: N batched model instances
// filed with their atom batcher and drawn by the registry (50 instances a
// draw, world matrices collected per draw), against the same N models
// handed to the device one by one. Both include the device's end of scene
// (the sort of what was queued). Reported as instances per second and time
// per instance for 1,000, 10,000 and 100,000 instances; the batched cost
// per instance should stay flat as N grows, and the ratio of the two rates
// is the batcher's gain. Tearing down: deleting N batched instances after a
// drawn frame, per instance (flat when deletion is linear).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/material.h"
#include "render/model/batcher_registry.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/model_instance.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"
#include "utility/files/virtual_file_system.h"

namespace {

using namespace kvr;

constexpr const char* structs =
    "<s><instance_struct name='crowd' instances_per_batch='50'><variable "
    "type='world_tm'/></instance_struct></s>";

struct Crowd {
    Crowd(int count, bool batched) {
        start_up<StartUpLibrary::render_model>();
        system.set_device(&device);
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "torvan_batcher_bench";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "structs.xml") << structs;
        files.mount_disk("/", folder.string());
        registry = std::make_unique<atombatcher::BatcherRegistry>("structs.xml");

        // Six faces of four corners each.
        std::vector<float> positions;
        std::vector<std::uint16_t> indices;
        for (int face = 0; face < 6; ++face) {
            const int axis = face / 2;
            const float side = face % 2 == 0 ? -1.0f : 1.0f;
            for (const auto& [u, v] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
                float p[3];
                p[axis] = side;
                p[(axis + 1) % 3] = u;
                p[(axis + 2) % 3] = v;
                positions.insert(positions.end(), {p[0], p[1], p[2]});
            }
            for (const int i : {0, 1, 2, 0, 2, 3})
                indices.push_back(static_cast<std::uint16_t>(4 * face + i));
        }
        vertices.set_vertices({{StreamFormat::float3, StreamUsage::position}}, 24, positions.data());
        triangles.set_indices(primitive_triangle_list, indices);
        material.set_name(script::idstring("paint"));
        material.render_template = script::idstring("GOURAUD");
        group.materials.push_back(&material);
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&vertices};
        atom.indices = &triangles;
        atom.vertex_count = 24;
        atom.primitive_count = 12;
        mesh.set_groups({atom}, &group, {0});
        mesh.set_name(script::idstring("box"));

        for (int i = 0; i < count; ++i) {
            std::unique_ptr<Model> model;
            if (batched) {
                auto instance = std::make_unique<atombatcher::ModelInstance>(mesh);
                registry->add_model(*instance, script::idstring("crowd"), script::idstring());
                model = std::move(instance);
            } else {
                model = std::make_unique<Model>(mesh);
                model->finish_clone();
            }
            model->set_local_position({static_cast<float>(i % 100), 0.0f, static_cast<float>(i / 100)});
            model->update_world_transform();
            models.push_back(std::move(model));
        }
    }
    ~Crowd() {
        models.clear();
        registry.reset();
        system.set_device(nullptr);
    }

    void frame() {
        device.begin_scene();
        for (const auto& model : models) model->render(&device);
        registry->render_all(&device);
        device.end_scene();
        device.present_frame();
    }

    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    VirtualFileSystem files;
    std::unique_ptr<atombatcher::BatcherRegistry> registry;
    InterleavedArchiveGP vertices;
    TopologyArchiveIP triangles;
    Material material;
    MaterialGroup group;
    Model mesh;
    std::vector<std::unique_ptr<Model>> models;
};

void report(benchmark::State& state, std::size_t instances) {
    state.counters["instances/s"] =
        benchmark::Counter(static_cast<double>(instances), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_instance"] =
        benchmark::Counter(static_cast<double>(instances),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BatchedInstances(benchmark::State& state) {
    Crowd crowd(static_cast<int>(state.range(0)), true);
    for (auto _ : state) crowd.frame();
    report(state, crowd.models.size());
}
BENCHMARK(BM_BatchedInstances)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ModelsOneByOne(benchmark::State& state) {
    Crowd crowd(static_cast<int>(state.range(0)), false);
    for (auto _ : state) crowd.frame();
    report(state, crowd.models.size());
}
BENCHMARK(BM_ModelsOneByOne)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TearDownBatchedInstances(benchmark::State& state) {
    Crowd crowd(0, true);
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < count; ++i) {
            auto instance = std::make_unique<atombatcher::ModelInstance>(crowd.mesh);
            crowd.registry->add_model(*instance, script::idstring("crowd"), script::idstring());
            crowd.models.push_back(std::move(instance));
        }
        crowd.frame();
        state.ResumeTiming();
        crowd.models.clear();
    }
    report(state, static_cast<std::size_t>(count));
}
BENCHMARK(BM_TearDownBatchedInstances)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
