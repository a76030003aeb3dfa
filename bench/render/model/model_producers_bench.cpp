// Vertex data derived on the processor: skinning 10,000 vertices with four
// weights each through the bone-blending producer, against a plain loop of
// the same arithmetic over the same arrays (read the position, the four
// bone bytes and weights, sum the four weighted transforms, write the
// position at the same stride; then, as the producer does, the normals from
// the skinned positions: face normals summed per corner, each smoothing run
// sharing its table-normalised sum); and tangent frames of a
// 10,000-triangle grid through the texture-space producer. The engine's
// skinning should stay within 1.2 times the plain loop (compare the medians
// of `--benchmark_repetitions=5` on a Release build pinned to one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "render/model/bone_blending_gp.h"
#include "render/model/bones.h"
#include "render/model/geometry.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "utility/math/math_types.h"

namespace {

using namespace kvr;

constexpr std::uint32_t skinned_vertices = 10000;
constexpr std::uint32_t skeleton_size = 60;

class FixedBones : public Bones {
public:
    FixedBones() : matrices_(skeleton_size) {
        for (std::uint32_t b = 0; b < skeleton_size; ++b) {
            matrices_[b].m[3][0] = static_cast<float>(b);
            matrices_[b].m[0][1] = 0.01f * static_cast<float>(b);
        }
    }
    std::int32_t bone_count() const override { return static_cast<std::int32_t>(matrices_.size()); }
    const Matrix4* bone_matrix(std::int32_t bone) const override { return &matrices_[std::size_t(bone)]; }
    const std::vector<Matrix4>& matrices() const override { return matrices_; }

private:
    std::vector<Matrix4> matrices_;
};

// Positions, four bone bytes and four weights per vertex, planar; a grid of
// 99 x 99 quads (19,602 triangles), one smoothing run per row.
struct SkinnedMesh {
    SkinnedMesh() {
        geometry.set_layout(skinned_vertices, {{StreamFormat::float3, StreamUsage::position},
                                               {StreamFormat::color, StreamUsage::blend_indices0},
                                               {StreamFormat::float4, StreamUsage::blend_weights0}});
        VertexStreams views;
        view_geometry(views, geometry);
        for (std::uint32_t v = 0; v < skinned_vertices; ++v) {
            const float p[3] = {static_cast<float>(v % side), static_cast<float>(v / side), 1.0f};
            std::memcpy(views.views[0].element(v), p, sizeof p);
            const std::uint8_t chosen[4] = {static_cast<std::uint8_t>(v % skeleton_size),
                                            static_cast<std::uint8_t>((v + 7) % skeleton_size),
                                            static_cast<std::uint8_t>((v + 13) % skeleton_size),
                                            static_cast<std::uint8_t>((v + 29) % skeleton_size)};
            std::memcpy(views.views[1].element(v), chosen, sizeof chosen);
            const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
            std::memcpy(views.views[2].element(v), w, sizeof w);
        }
        for (std::uint32_t v = 0; v < skinned_vertices; ++v)
            topology.smoothing_flags.push_back(static_cast<std::uint8_t>((v / side) & 1));
        for (std::uint32_t y = 0; y + 1 < side; ++y) {
            for (std::uint32_t x = 0; x + 1 < side; ++x) {
                const auto a = static_cast<std::uint16_t>(y * side + x);
                const auto b = static_cast<std::uint16_t>(a + 1),
                           c = static_cast<std::uint16_t>(a + side + 1),
                           d = static_cast<std::uint16_t>(a + side);
                topology.indices.insert(topology.indices.end(), {a, b, c, a, c, d});
            }
        }
    }

    static constexpr std::uint32_t side = 100;

    Geometry geometry;
    Topology topology;
    FixedBones bones;
};

void BM_SkinningEngine(benchmark::State& state) {
    SkinnedMesh mesh;
    BoneBlendingGP producer(&mesh.geometry, &mesh.topology, &mesh.bones);
    std::vector<std::uint8_t> out(std::size_t{skinned_vertices} * 24);
    for (auto _ : state) {
        producer.write_vertices(out.data(), 0, skinned_vertices);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * skinned_vertices);
}
BENCHMARK(BM_SkinningEngine);

// The producer's work written plainly for this one layout, out of line like
// the producer's call (so that callgrind counts it on its own too).
[[gnu::noinline]] void plain_skinning(const SkinnedMesh& mesh, float* o) {
    const std::uint8_t* block = mesh.geometry.vertex_block();
    const auto* positions = reinterpret_cast<const float*>(block + mesh.geometry.stream_offsets()[0]);
    const std::uint8_t* indices = block + mesh.geometry.stream_offsets()[1];
    const auto* weights = reinterpret_cast<const float*>(block + mesh.geometry.stream_offsets()[2]);
    const Matrix4* m = mesh.bones.matrices().data();
    const std::uint16_t* corners = mesh.topology.indices.data();
    const std::size_t corner_count = mesh.topology.indices.size();
    const std::uint8_t* flags = mesh.topology.smoothing_flags.data();
    for (std::uint32_t v = 0; v < skinned_vertices; ++v) {
        const float* p = positions + 3 * v;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        for (int j = 0; j < 4; ++j) {
            const float w = weights[4 * v + static_cast<std::uint32_t>(j)];
            const auto& r = m[indices[4 * v + static_cast<std::uint32_t>(j)]].m;
            x += w * (p[0] * r[0][0] + p[1] * r[1][0] + p[2] * r[2][0] + r[3][0]);
            y += w * (p[0] * r[0][1] + p[1] * r[1][1] + p[2] * r[2][1] + r[3][1]);
            z += w * (p[0] * r[0][2] + p[1] * r[1][2] + p[2] * r[2][2] + r[3][2]);
        }
        float* row = o + 6 * v;
        row[0] = x;
        row[1] = y;
        row[2] = z;
        row[3] = row[4] = row[5] = 0.0f;
    }
    for (std::size_t i = 0; i < corner_count; i += 3) {
        const float* a = o + 6 * corners[i];
        const float* b = o + 6 * corners[i + 1];
        const float* c = o + 6 * corners[i + 2];
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        for (std::size_t k = 0; k < 3; ++k) {
            float* normal = o + 6 * corners[i + k] + 3;
            normal[0] += f[0];
            normal[1] += f[1];
            normal[2] += f[2];
        }
    }
    for (std::uint32_t start = 0, end = 0; start < skinned_vertices; start = end) {
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (end = start; end < skinned_vertices && flags[end] == flags[start]; ++end) {
            sum[0] += o[6 * end + 3];
            sum[1] += o[6 * end + 4];
            sum[2] += o[6 * end + 5];
        }
        const float s = sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2];
        const float scale = s > 0.0f ? 1.0f / fast_sqrt(s) : 0.0f;
        for (std::uint32_t v = start; v < end; ++v) {
            o[6 * v + 3] = sum[0] * scale;
            o[6 * v + 4] = sum[1] * scale;
            o[6 * v + 5] = sum[2] * scale;
        }
    }
}

void BM_SkinningPlainLoop(benchmark::State& state) {
    SkinnedMesh mesh;
    std::vector<float> out(std::size_t{skinned_vertices} * 6);
    for (auto _ : state) {
        plain_skinning(mesh, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * skinned_vertices);
    // The same work only if the same bytes come out.
    std::vector<float> engine(out.size());
    BoneBlendingGP(&mesh.geometry, &mesh.topology, &mesh.bones)
        .write_vertices(engine.data(), 0, skinned_vertices);
    if (std::memcmp(engine.data(), out.data(), out.size() * sizeof(float)) != 0)
        state.SkipWithError("the plain loop's output differs from the producer's");
}
BENCHMARK(BM_SkinningPlainLoop);

// A grid of 71 x 71 quads (10,082 triangles), positions and texture
// coordinates, one smoothing run per row.
void BM_TangentFrames(benchmark::State& state) {
    constexpr std::uint32_t side = 72;
    constexpr std::uint32_t vertices = side * side;
    Geometry geometry;
    geometry.set_layout(vertices, {{StreamFormat::float3, StreamUsage::position},
                                   {StreamFormat::float2, StreamUsage::texcoord1}});
    VertexStreams views;
    view_geometry(views, geometry);
    Topology topology;
    for (std::uint32_t v = 0; v < vertices; ++v) {
        const float x = static_cast<float>(v % side), y = static_cast<float>(v / side);
        const float p[3] = {x, y, 0.1f * x * y};
        const float uv[2] = {x / side, y / side};
        std::memcpy(views.views[0].element(v), p, sizeof p);
        std::memcpy(views.views[1].element(v), uv, sizeof uv);
        topology.smoothing_flags.push_back(static_cast<std::uint8_t>((v / side) & 1));
    }
    for (std::uint32_t y = 0; y + 1 < side; ++y) {
        for (std::uint32_t x = 0; x + 1 < side; ++x) {
            const auto a = static_cast<std::uint16_t>(y * side + x);
            const auto b = static_cast<std::uint16_t>(a + 1), c = static_cast<std::uint16_t>(a + side + 1),
                       d = static_cast<std::uint16_t>(a + side);
            topology.indices.insert(topology.indices.end(), {a, b, c, a, c, d});
        }
    }
    TextureSpaceGP producer(&geometry, &topology);
    VertexLayout layout;
    std::int32_t count = 0;
    producer.vertex_layout(layout, count);
    std::vector<std::uint8_t> out(std::size_t{layout_size(layout)} * vertices);
    for (auto _ : state) {
        producer.write_vertices(out.data(), 0, count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(topology.indices.size() / 3));
}
BENCHMARK(BM_TangentFrames);

}  // namespace
