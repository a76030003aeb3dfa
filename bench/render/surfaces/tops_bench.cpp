// Swaying tops: BM_TopsSway/<n> moves n tops (on surfaces of 10,000 each,
// over a square of two triangles) to their places at one clock time: three
// waves per top, the quads' positions written. Items are tops: the time
// per top should stay flat from 10,000 to 100,000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/surfaces/tops_surface.h"
#include "xml/xml_parser.h"

namespace {

using namespace kvr;

constexpr int tops_per_surface = 10000;

constexpr const char* tops_element = R"(<topssurface name="verge" model="square" num_tops="10000" speed="2 3 5">
  <tops>
    <top ul="0 0" lr="0.5 1" size="12" direction="0 3 0" amplitude="4"/>
    <top ul="0.5 0" lr="1 1" direction="1 0 0"/>
  </tops>
</topssurface>)";

// A 1000 x 1000 square of two green triangles.
struct Verge {
    struct Vertex {
        float x, y, z;
        std::uint32_t colour;
    };
    Verge() {
        start_up<StartUpLibrary::render_surfaces>();
        system.set_device(&device);
        device.set_immediate_mode(true);
        const Vertex v[] = {{-500, -500, 0, 0x0000ff00}, {500, -500, 0, 0x0000ff00},
                            {-500, 500, 0, 0x0000ff00}, {500, 500, 0, 0x0000ff00}};
        vertices.set_vertices({{StreamFormat::float3, StreamUsage::position}, {StreamFormat::color, StreamUsage::color0}},
                              4, v);
        triangles.set_indices(3, {0, 1, 2, 2, 1, 3});
        IndexedRenderAtom atom;
        atom.geometry = {&vertices};
        atom.indices = &triangles;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        model.set_groups({atom}, nullptr, {0});
        model.apply_animation();
        parser.parse_memory(tops_element);
    }

    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    InterleavedArchiveGP vertices;
    TopologyArchiveIP triangles;
    Model model;
    XMLParser parser;
};

Verge& verge() {
    static Verge made;
    return made;
}

void BM_TopsSway(benchmark::State& state) {
    Verge& v = verge();
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<TopsSurface>> surfaces;
    for (int n = 0; n < count; n += tops_per_surface) {
        surfaces.push_back(std::make_unique<TopsSurface>(v.model));
        surfaces.back()->load(v.parser.root);
        if (surfaces.back()->tops().size() != tops_per_surface) std::abort();
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        for (const auto& surface : surfaces) surface->sway(t);
        benchmark::DoNotOptimize(surfaces.front()->quads.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_top"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_TopsSway)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
