// Per-draw work of skinned and shadowed models: a skin bone set of 60
// bones updated when nothing moved, when one bone moved and when the root
// moved (every bone recomputed); and the face normals of a 10,000-triangle
// mesh asked for at an unchanged producer version and recomputed after a
// version change. Reported as time per update or per request.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/geometry_producer.h"
#include "render/model/bones.h"
#include "render/model/triangle_normals.h"
#include "render/render_system.h"
#include "scene/object_3d.h"

namespace {

using namespace kvr;

constexpr int skeleton_bones = 60;

// A skin bone set filled in code: a chain of bones under one root, each
// bone one unit along x from its parent.
class Skeleton : public SkinBones {
public:
    Skeleton() {
        root_ = nodes_.emplace_back(std::make_unique<Object3D>()).get();
        Object3D* parent = root_;
        for (int i = 0; i < skeleton_bones; ++i) {
            Object3D* bone = nodes_.emplace_back(std::make_unique<Object3D>()).get();
            bone->set_parent(parent);
            bone->set_local_position(Vector3(1, 0, 0));
            bones_.push_back(bone);
            parent = bone;
        }
        root_->apply_animation_recursive();
        bind_.assign(skeleton_bones, Matrix4());
        current_.assign(skeleton_bones, Matrix4());
        stamps_.assign(skeleton_bones, 0);
        set_palettes({std::vector<std::uint32_t>{0, 1, 2, 3}});
        finish_load();
    }

    void move_root(float x) {
        root_->set_local_position(Vector3(x, 0, 0));
        root_->apply_animation_recursive();
    }
    void move_last_bone(float z) {
        bones_.back()->set_local_position(Vector3(1, 0, z));
        root_->apply_animation_recursive();
    }

private:
    std::vector<std::unique_ptr<Object3D>> nodes_;
};

void BM_SkinBonesUpdate(benchmark::State& state) {
    Skeleton skeleton;
    const auto what = state.range(0);  // 0 nothing moved, 1 one bone, 2 the root
    float step = 0;
    for (auto _ : state) {
        if (what != 0) {
            // Moving is the scene's work, not the bone set's.
            state.PauseTiming();
            step += 0.5f;
            if (what == 1) skeleton.move_last_bone(step);
            if (what == 2) skeleton.move_root(step);
            state.ResumeTiming();
        }
        skeleton.update();
        benchmark::DoNotOptimize(skeleton.matrices().data());
    }
    state.SetLabel(what == 0 ? "still" : what == 1 ? "one bone moved" : "root moved");
}
BENCHMARK(BM_SkinBonesUpdate)->Arg(0)->Arg(1)->Arg(2);

constexpr int triangle_count = 10000;

// A grid of vertices and a triangle list over it.
class GridGeometry : public GeometryProducer {
public:
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout.push_back({StreamFormat::float3, StreamUsage::position});
        vertex_count = side * side;
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        auto* out = static_cast<float*>(destination);
        for (std::int32_t i = first; i < first + count; ++i) {
            *out++ = static_cast<float>(i % side);
            *out++ = static_cast<float>(i / side);
            *out++ = static_cast<float>((i * 7) % 5);
        }
    }
    static constexpr int side = 101;
};

class GridIndices : public IndexProducer {
public:
    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override {
        primitive_kind = 3;
        index_count = triangle_count * 3;
    }
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override {
        for (std::int32_t i = first; i < first + count; ++i) {
            const int triangle = i / 3;
            const int cell = triangle / 2;
            const int x = cell % (GridGeometry::side - 1);
            const int y = cell / (GridGeometry::side - 1);
            const int corner = i % 3;
            const int base = y * GridGeometry::side + x;
            const int quad[2][3] = {{base, base + 1, base + GridGeometry::side},
                                    {base + 1, base + GridGeometry::side + 1, base + GridGeometry::side}};
            *destination++ = static_cast<std::uint16_t>(quad[triangle % 2][corner]);
        }
    }
};

void BM_TriangleNormals(benchmark::State& state) {
    RenderSystem system("");
    wd3d::D3DRenderDevice device;
    system.set_device(&device);
    {
        GridGeometry geometry;
        GridIndices indices;
        TriangleNormals normals(&geometry, &indices);
        const bool recompute = state.range(0) != 0;
        for (auto _ : state) {
            if (recompute) ++geometry.version;
            benchmark::DoNotOptimize(normals.normals().data());
        }
        state.SetLabel(recompute ? "recomputed" : "cached");
    }
    system.set_device(nullptr);
}
BENCHMARK(BM_TriangleNormals)->Arg(0)->Arg(1);

}  // namespace
