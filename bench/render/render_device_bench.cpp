// The memory device's scene: 10,000 atoms handed over, queued per layer,
// sorted at end_scene and logged, per frame. Reported as time per atom.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"

namespace {

using namespace kvr;

constexpr int atoms_per_frame = 10000;

std::vector<RenderAtom> make_atoms(const std::vector<std::int32_t>& layer_ids) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> depth(1.0f, 1000.0f);
    const RenderTemplate* templates[] = {RenderMethodLibrary::instance().find(script::idstring("GOURAUD")),
                                         RenderMethodLibrary::instance().find(script::idstring("Halo"))};
    std::vector<RenderAtom> atoms(atoms_per_frame);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        atoms[i].render_layer = layer_ids[random() % layer_ids.size()];
        atoms[i].sort_depth = depth(random);
        atoms[i].primitive_count = 12;
        atoms[i].render_template = templates[random() % 2];
    }
    return atoms;
}

void run_frames(benchmark::State& state, wd3d::D3DRenderDevice& device, std::vector<RenderAtom>& atoms) {
    wd3d::D3DRenderDeviceParameters mode;
    mode.set_resolution(1280, 720);
    mode.set_windowed(true);
    device.set_mode(mode);
    for (auto _ : state) {
        device.begin_scene();
        for (RenderAtom& atom : atoms) device.render_atom(atom);
        device.end_scene();
        device.present_frame();
    }
    state.SetItemsProcessed(state.iterations() * atoms_per_frame);
    state.counters["per_atom"] = benchmark::Counter(static_cast<double>(atoms_per_frame),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The five default layers, atoms spread over them.
void BM_DefaultLayers(benchmark::State& state) {
    wd3d::D3DRenderDevice device;
    std::vector<RenderAtom> atoms = make_atoms({0, 1, 2, 3, 4});
    run_frames(state, device, atoms);
}
BENCHMARK(BM_DefaultLayers)->Unit(benchmark::kMicrosecond);

// Every atom in one layer of the given sort mode.
void BM_OneLayer(benchmark::State& state) {
    wd3d::D3DRenderDevice device;
    RenderLayer layer;
    layer.name = script::idstring("only");
    layer.id = 1;
    layer.sort_mode = static_cast<LayerSortMode>(state.range(0));
    device.set_render_layers({layer});
    std::vector<RenderAtom> atoms = make_atoms({1});
    run_frames(state, device, atoms);
}
BENCHMARK(BM_OneLayer)->ArgName("sort_mode")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
