// The silhouette search on the processor: a closed torus of N triangles
// (1,000, 10,000 and 100,000), every edge shared by two of them, lit by a
// point light that circles it so that every search starts afresh. The
// counter "per_triangle" (seconds) should stay flat as N grows: the search
// is linear in the triangles and the edges.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/model/model.h"
#include "render/model/triangle_normals.h"
#include "render/render_system.h"
#include "render/shadows/edges.h"
#include "render/shadows/shadow_caster.h"
#include "render/shadows/silhouette_shadow_method.h"

namespace kvr {
namespace {

class Points : public GeometryProducer {
public:
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout.push_back({StreamFormat::float3, StreamUsage::position});
        vertex_count = static_cast<std::int32_t>(points.size());
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, points.data() + first, static_cast<std::size_t>(count) * sizeof(Vector3));
    }
    std::vector<Vector3> points;
};

class Triangles : public IndexProducer {
public:
    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override {
        primitive_kind = 3;
        index_count = static_cast<std::int32_t>(list.size());
    }
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, list.data() + first, static_cast<std::size_t>(count) * 2);
    }
    std::vector<std::uint16_t> list;
};

// A torus of `around` x `across` quads, two triangles each, wound outward.
struct Torus {
    Torus(int around, int across) : normals(&points, &triangles) {
        for (int i = 0; i < around; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(around);
            for (int j = 0; j < across; ++j) {
                const float b = 6.2831853f * static_cast<float>(j) / static_cast<float>(across);
                const float r = 10.0f + 3.0f * std::cos(b);
                points.points.push_back({r * std::cos(a), r * std::sin(a), 3.0f * std::sin(b)});
            }
        }
        auto at = [&](int i, int j) { return static_cast<std::uint16_t>((i % around) * across + j % across); };
        for (int i = 0; i < around; ++i) {
            for (int j = 0; j < across; ++j) {
                for (const std::uint16_t v : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1),
                                              at(i, j + 1)})
                    triangles.list.push_back(v);
            }
        }
        std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> open;
        for (std::uint32_t t = 0; t < triangles.list.size() / 3; ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint16_t a = triangles.list[3 * t + k];
                const std::uint16_t b = triangles.list[3 * t + (k + 1) % 3];
                if (const auto found = open.find(std::minmax(a, b)); found != open.end()) {
                    edges.edges[found->second].second_triangle = t;
                    open.erase(found);
                } else {
                    open.emplace(std::minmax(a, b), edges.edges.size());
                    edges.edges.push_back({t, t, a, b, 0});
                }
            }
        }
        edges.sort();
        caster.model = &model;
        caster.edges = &edges;
        caster.triangle_normals = &normals;
        caster.geometry_producer = &points;
        caster.index_producer = &triangles;
    }

    Points points;
    Triangles triangles;
    TriangleNormals normals;
    Edges edges;
    Model model;
    ShadowCaster caster;
};

void BM_Silhouette(benchmark::State& state) {
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    system.set_device(&device);
    const int triangles = static_cast<int>(state.range(0));
    // 2 x around x across triangles, about twice as far around as across.
    const int across = static_cast<int>(std::lround(std::sqrt(triangles / 4.0)));
    Torus torus(triangles / (2 * across), across);
    SilhouetteFindingShadowMethod method(&torus.caster);
    method.edges = &torus.edges;
    method.geometry_producer = &torus.points;
    method.index_producer = &torus.triangles;
    method.triangle_normals = &torus.normals;
    Edges silhouette;
    Vector3 centroid;
    std::vector<std::uint16_t> cap;
    method.find_silhouette({0, 0, 40}, silhouette, centroid, cap);
    if (silhouette.edges.empty()) state.SkipWithError("no silhouette found");
    float angle = 0.0f;
    for (auto _ : state) {
        angle += 0.01f;
        method.find_silhouette({40.0f * std::cos(angle), 40.0f * std::sin(angle), 15.0f}, silhouette, centroid, cap);
        benchmark::DoNotOptimize(silhouette.edges.data());
    }
    const auto count = static_cast<double>(torus.triangles.list.size() / 3);
    state.counters["triangles"] = count;
    state.counters["silhouette_edges"] = static_cast<double>(silhouette.edges.size());
    // Seconds per triangle: shown as "2.5n" for 2.5 ns.
    state.counters["per_triangle"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    system.set_device(nullptr);
}
BENCHMARK(BM_Silhouette)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
}  // namespace kvr
