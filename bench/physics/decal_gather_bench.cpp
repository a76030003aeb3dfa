// The triangles that decal boxes meet on a 100,352-triangle mesh (a rolling
// grid of 224 x 224 cells of 10 units): through a decal surface's shape
// list (DecalShapeList::gather, the kit's compiled mesh tree, triangles
// handed back in engine units) and straight on Bullet
// (btBvhTriangleMeshShape::processAllTriangles over the same triangles and
// boxes, in the kit's metres). 1,000 boxes of 40 units, as decals of 20
// units with their depth ask for. Items are boxes; the goal is at most 1.1
// times Bullet. Both answer the triangles per box, which agree up to how
// tightly each tree bounds its triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "application/start_up.h"
#include "physics/decal_shape_list.h"
#include "physics/physics_units.h"
#include "raw_bullet_triangles.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/material.h"
#include "render/model/collision_mesh_db.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"

namespace {

using namespace kvr;

constexpr int cells = 224;
constexpr float cell_size = 10.0f;
constexpr int box_count = 1000;
constexpr float box_half = 20.0f;

float height_at(float x, float y) { return 20.0f * std::sin(x / 70.0f) * std::cos(y / 90.0f); }

// Engine units, x, y, z each.
std::vector<float> grid_vertices() {
    std::vector<float> out;
    for (int row = 0; row <= cells; ++row) {
        for (int column = 0; column <= cells; ++column) {
            const float x = static_cast<float>(column) * cell_size;
            const float y = static_cast<float>(row) * cell_size;
            out.insert(out.end(), {x, y, height_at(x, y)});
        }
    }
    return out;
}

std::vector<std::uint16_t> grid_triangles() {
    std::vector<std::uint16_t> out;
    const int side = cells + 1;
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
            const auto a = static_cast<std::uint16_t>(row * side + column);
            const auto b = static_cast<std::uint16_t>(a + 1);
            const auto c = static_cast<std::uint16_t>(a + side);
            const auto d = static_cast<std::uint16_t>(c + 1);
            out.insert(out.end(), {a, b, c, b, d, c});
        }
    }
    return out;
}

// World boxes over the mesh, the same every run.
std::vector<DecalBox> decal_boxes() {
    std::uint32_t seed = 777u;
    auto next = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const float extent = static_cast<float>(cells) * cell_size;
    std::vector<DecalBox> out(box_count);
    for (DecalBox& box : out) {
        const float x = next(0.0f, extent);
        const float y = next(0.0f, extent);
        const float z = height_at(x, y);
        box.add({x - box_half, y - box_half, z - box_half});
        box.add({x + box_half, y + box_half, z + box_half});
    }
    return out;
}

class CountTriangles final : public Collector<decal_producer::Triangle> {
public:
    void collect(decal_producer::Triangle triangle) override {
        ++count;
        sum += triangle.position[0].x + triangle.position[1].y + triangle.position[2].z;
    }
    void collect_run(std::span<const decal_producer::Triangle> triangles) override {
        for (const decal_producer::Triangle& triangle : triangles) CountTriangles::collect(triangle);
    }
    std::int64_t count = 0;
    double sum = 0.0;
};

void BM_DecalGatherShapeList(benchmark::State& state) {
    start_up<StartUpLibrary::physics>();
    {
        // Collision meshes are read through the render device.
        RenderSystem system{""};
        wd3d::D3DRenderDevice device;
        system.set_device(&device);
        const std::vector<float> positions = grid_vertices();
        InterleavedArchiveGP geometry;
        geometry.set_vertices({{StreamFormat::float3, StreamUsage::position}},
                              static_cast<std::uint32_t>(positions.size() / 3), positions.data());
        TopologyArchiveIP indices;
        indices.set_indices(3, grid_triangles());
        Material material{script::idstring("ground")};
        IndexedRenderAtom atom;
        atom.geometry = {&geometry};
        atom.indices = &indices;
        atom.primitive_count = 2 * cells * cells;
        atom.vertex_count = static_cast<std::int32_t>(positions.size() / 3);
        Model model;
        model.set_name(script::idstring("ground"));
        model.set_render_groups({atom}, {&material});
        DecalShapeList shapes;
        if (!shapes.add_mesh("", model, {})) {
            state.SkipWithError("no shape over the mesh");
            return;
        }
        const std::vector<DecalBox> boxes = decal_boxes();
        CountTriangles counter;
        for (auto _ : state) {
            counter.count = 0;
            for (const DecalBox& box : boxes) shapes.gather(box, nullptr, counter);
            benchmark::DoNotOptimize(counter.sum);
        }
        state.SetItemsProcessed(state.iterations() * box_count);
        state.counters["triangles_per_box"] = static_cast<double>(counter.count) / box_count;
        CollisionMeshDB::instance().clear();
    }
}

void BM_DecalGatherRawBullet(benchmark::State& state) {
    std::vector<float> metres = grid_vertices();
    for (float& value : metres) value *= physics_scale;
    std::vector<std::int32_t> triangles;
    for (const std::uint16_t index : grid_triangles()) triangles.push_back(index);
    const bench::raw_bullet::TriangleMesh mesh(metres, triangles);
    std::vector<float> boxes;
    for (const DecalBox& box : decal_boxes()) {
        for (const Vector3& corner : {box.min, box.max})
            boxes.insert(boxes.end(),
                         {corner.x * physics_scale, corner.y * physics_scale, corner.z * physics_scale});
    }
    std::int64_t count = 0;
    for (auto _ : state) {
        count = mesh.count_in_boxes(boxes);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * box_count);
    state.counters["triangles_per_box"] = static_cast<double>(count) / box_count;
}

// Run with --benchmark_enable_random_interleaving=true and repetitions, so
// that a slower phase of the machine does not fall on one variant only.
BENCHMARK(BM_DecalGatherShapeList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecalGatherRawBullet)->Unit(benchmark::kMicrosecond);

}  // namespace
