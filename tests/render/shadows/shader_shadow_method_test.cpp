// The shadow mesh that the vertex shader extrudes: rigid and skinned.
#include "render/shadows/shader_shadow_method.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>

#include "render/model/bones.h"
#include "render/shadows/shadow_test_support.h"

namespace kvr::test {
namespace {

using Skinned = ShaderShadowMethod::SkinnedEdgeGP;

class ShaderShadowTest : public ShadowTest {
protected:
    // The method drawn once, so that the device holds its mesh.
    ShaderShadowMethod& drawn(CasterMesh& mesh) {
        mesh.model.update_world_transform();
        EXPECT_TRUE(mesh.caster.set_method(ShadowCaster::shader_method));
        mesh.caster.render(&device);
        return *static_cast<ShaderShadowMethod*>(mesh.caster.method);
    }
    Vector3 position(const ShaderShadowMethod& method, std::uint16_t vertex, std::size_t stride) {
        const wd3d::VertexCopy* copy = device.vertex_copy(method.geometry_producer);
        Vector3 p;
        std::memcpy(&p, copy->bytes.data() + vertex * stride, sizeof p);
        return p;
    }
};

TEST_F(ShaderShadowTest, ARigidCubeGetsThreeVerticesATriangleAndAQuadPerCreasedEdge) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    ShaderShadowMethod& method = drawn(mesh);
    const wd3d::VertexCopy* vertices = device.vertex_copy(method.geometry_producer);
    const wd3d::IndexCopy* indices = device.index_copy(method.index_producer);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(vertices->vertex_count, 36);
    // The six face diagonals join triangles of one normal: no quad there.
    EXPECT_EQ(indices->index_count, 36 + 6 * 12);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0]->primitive_count, (36 + 6 * 12) / 3);

    // Each triangle's vertices carry its unit face normal.
    for (std::uint16_t v = 0; v < 36; ++v) {
        float n[3];
        std::memcpy(n, vertices->bytes.data() + v * 24 + 12, sizeof n);
        EXPECT_FLOAT_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f);
    }
    // Triangles, each edge's quad (a0 a1 b0, b0 a1 b1) after them: a quad
    // pairs copies at one place, a triangle's corners never do.
    std::size_t quads = 0;
    for (std::size_t at = 0; at < indices->indices.size();) {
        const std::uint16_t* i = indices->indices.data() + at;
        ASSERT_LT(*std::max_element(i, i + 3), 36);
        if (position(method, i[0], 24) != position(method, i[1], 24)) {
            at += 3;
            continue;
        }
        EXPECT_EQ(position(method, i[0], 24), position(method, i[1], 24));
        EXPECT_EQ(position(method, i[2], 24), position(method, i[5], 24));
        EXPECT_EQ(i[2], i[3]);
        EXPECT_EQ(i[1], i[4]);
        ++quads;
        at += 6;
    }
    EXPECT_EQ(quads, 12u);
    // Uploaded: the edge list is let go.
    EXPECT_TRUE(mesh.edges.edges.empty());
}

TEST_F(ShaderShadowTest, AFlatSquareHasNoQuad) {
    CasterMesh mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    ShaderShadowMethod& method = drawn(mesh);
    EXPECT_EQ(device.vertex_copy(method.geometry_producer)->vertex_count, 6);
    EXPECT_EQ(device.index_copy(method.index_producer)->index_count, 6);
}

// A triangle list is all the method draws.
class StripIndices : public ListIndices {
public:
    using ListIndices::ListIndices;
    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override {
        ListIndices::index_layout(primitive_kind, index_count);
        primitive_kind = primitive_triangle_strip;
    }
};

TEST_F(ShaderShadowTest, IndicesThatAreNoTriangleListAreRefused) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    StripIndices strip(cube_indices);
    mesh.caster.index_producer = &strip;
    EXPECT_FALSE(mesh.caster.set_method(ShadowCaster::shader_method));
    mesh.caster.render(&device);
    EXPECT_TRUE(draws().empty());
}

TEST(SkinnedShadowMesh, TheDominantPairOfATriangle) {
    struct Case {
        std::map<std::uint8_t, float> sums;
        Skinned::BonePair pair;
    };
    const Case cases[] = {
        // Bone 3 was best until 7 replaced it, and is not moved to second.
        {{{3, 0.4f}, {7, 0.6f}}, {7, 7, 0.5f, 0.5f}},
        {{{3, 0.6f}, {7, 0.4f}}, {3, 7, 0.6f, 0.4f}},
        {{{5, 1.0f}}, {5, 5, 0.5f, 0.5f}},
        // No weight at all: the triangle's lowest bone carries it.
        {{{4, 0.0f}, {9, 0.0f}}, {4, 4, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        const Skinned::BonePair got = Skinned::dominant_pair(c.sums);
        EXPECT_EQ(got.best, c.pair.best);
        EXPECT_EQ(got.second, c.pair.second);
        EXPECT_FLOAT_EQ(got.best_weight, c.pair.best_weight);
        EXPECT_FLOAT_EQ(got.second_weight, c.pair.second_weight);
    }
}

// Positions, two 16-bit bone numbers and two weights per vertex.
class SkinnedPoints : public GeometryProducer {
public:
    struct Vertex {
        Vector3 p;
        std::uint16_t bones[4];
        float weights[2];
    };
    void vertex_layout(VertexLayout& layout, std::int32_t& count) override {
        layout = {{StreamFormat::float3, StreamUsage::position},
                  {StreamFormat::short4, StreamUsage::blend_indices0},
                  {StreamFormat::float2, StreamUsage::blend_weights0}};
        count = static_cast<std::int32_t>(vertices.size());
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, vertices.data() + first, static_cast<std::size_t>(count) * sizeof(Vertex));
    }
    std::vector<Vertex> vertices;
};
static_assert(sizeof(SkinnedPoints::Vertex) == 28);

class PlainBones : public Bones {
public:
    explicit PlainBones(std::int32_t count) : matrices_(static_cast<std::size_t>(count)) {}
    std::int32_t bone_count() const override { return static_cast<std::int32_t>(matrices_.size()); }
    const Matrix4* bone_matrix(std::int32_t bone) const override { return &matrices_[static_cast<std::size_t>(bone)]; }
    const std::vector<Matrix4>& matrices() const override { return matrices_; }
    void update() override { ++updates; }
    int updates = 0;

private:
    std::vector<Matrix4> matrices_;
};

TEST_F(ShaderShadowTest, ASkinnedMeshIsCutIntoBatchesOfAtMost29Bones) {
    // Twenty cubes side by side, cube k skinned to bones 2k and 2k + 1.
    constexpr int cubes = 20;
    std::vector<Vector3> points;
    std::vector<std::uint16_t> list;
    for (int k = 0; k < cubes; ++k) {
        for (const Vector3& p : cube_points(0.5f, {static_cast<float>(2 * k), 0, 0})) points.push_back(p);
        for (const std::uint16_t i : cube_indices) list.push_back(static_cast<std::uint16_t>(i + 8 * k));
    }
    CasterMesh mesh(points, list);
    SkinnedPoints skinned;
    for (std::size_t v = 0; v < points.size(); ++v) {
        const auto bone = static_cast<std::uint16_t>(2 * (v / 8));
        skinned.vertices.push_back({points[v], {bone, static_cast<std::uint16_t>(bone + 1), 0, 0}, {0.75f, 0.25f}});
    }
    mesh.caster.geometry_producer = &skinned;
    TriangleNormals normals(&skinned, &mesh.indices);
    mesh.caster.triangle_normals = &normals;
    PlainBones bones(2 * cubes);
    std::vector<std::uint32_t> identity(2 * cubes);
    for (std::uint32_t b = 0; b < identity.size(); ++b) identity[b] = b;
    bones.set_palettes({identity});
    bones.rebuild_palettes();
    mesh.model.set_bones(&bones);

    ShaderShadowMethod& method = drawn(mesh);
    auto* geometry = dynamic_cast<Skinned*>(method.geometry_producer);
    ASSERT_NE(geometry, nullptr);
    // Fourteen cubes fill 28 bones; the fifteenth's would make 30.
    ASSERT_EQ(geometry->batch_bones.size(), 2u);
    EXPECT_EQ(geometry->batch_bones[0].size(), 28u);
    EXPECT_EQ(geometry->batch_bones[1].size(), 12u);
    EXPECT_EQ(geometry->batch_bones[1].front(), 28u);
    // Every edge gets a quad on a skinned mesh.
    const std::int32_t per_cube = 36 + 6 * 18;
    ASSERT_EQ(method.atoms.size(), 2u);
    EXPECT_EQ(method.atoms[0].first_index, 0);
    EXPECT_EQ(method.atoms[1].first_index, 14 * per_cube);
    EXPECT_EQ(method.atoms[0].primitive_count * 3, 14 * per_cube);
    EXPECT_EQ(method.atoms[1].first_index + method.atoms[1].primitive_count * 3, cubes * per_cube);
    EXPECT_EQ(device.index_copy(method.index_producer)->index_count, cubes * per_cube);
    // The palettes point at the bones' matrices.
    ASSERT_EQ(method.palettes[1].size(), 12u);
    EXPECT_EQ(method.palettes[1][0], &bones.matrices()[28]);
    // Within a batch a vertex's own bones are palette places.
    const wd3d::VertexCopy* copy = device.vertex_copy(geometry);
    ASSERT_NE(copy, nullptr);
    std::uint16_t own[2];
    std::memcpy(own, copy->bytes.data() + 24, sizeof own);
    EXPECT_EQ(own[0], 0);
    EXPECT_EQ(own[1], 1);
    ASSERT_EQ(draws().size(), 2u);

    // A hidden skinned model still poses its bones for its shadow.
    mesh.model.set_visibility(false);
    mesh.caster.render(&device);
    EXPECT_EQ(bones.updates, 1);
}

TEST_F(ShaderShadowTest, ATriangleWithoutWeightsTurnsWithABoneOfItsOwnBatch) {
    // One cube skinned to bones 5 and 6, every weight 0.
    CasterMesh mesh(cube_points(0.5f), cube_indices);
    SkinnedPoints skinned;
    for (const Vector3& p : cube_points(0.5f)) skinned.vertices.push_back({p, {5, 6, 0, 0}, {0.0f, 0.0f}});
    mesh.caster.geometry_producer = &skinned;
    TriangleNormals normals(&skinned, &mesh.indices);
    mesh.caster.triangle_normals = &normals;
    PlainBones bones(8);
    std::vector<std::uint32_t> identity(8);
    for (std::uint32_t b = 0; b < identity.size(); ++b) identity[b] = b;
    bones.set_palettes({identity});
    bones.rebuild_palettes();
    mesh.model.set_bones(&bones);

    ShaderShadowMethod& method = drawn(mesh);
    auto* geometry = dynamic_cast<Skinned*>(method.geometry_producer);
    ASSERT_NE(geometry, nullptr);
    // The palette holds the cube's two bones and nothing else.
    ASSERT_EQ(geometry->batch_bones.size(), 1u);
    EXPECT_EQ(geometry->batch_bones[0], (std::vector<std::uint8_t>{5, 6}));
    const wd3d::VertexCopy* copy = device.vertex_copy(geometry);
    ASSERT_NE(copy, nullptr);
    std::uint16_t dominant[2];
    std::memcpy(dominant, copy->bytes.data() + 40, sizeof dominant);
    EXPECT_EQ(dominant[0], 0);  // bone 5's place
    EXPECT_EQ(dominant[1], 0);
}

TEST_F(ShaderShadowTest, AShadowMeshBeyondSixteenBitVerticesIsRefused) {
    // Cubes of 36 shadow vertices each: 1820 number 65520 vertices, 1821
    // would number past the last 16-bit index.
    const auto cubes = [](int count) {
        std::vector<Vector3> points;
        std::vector<std::uint16_t> list;
        for (int k = 0; k < count; ++k) {
            for (const Vector3& p : cube_points(0.5f, {static_cast<float>(2 * k), 0, 0})) points.push_back(p);
            for (const std::uint16_t i : cube_indices) list.push_back(static_cast<std::uint16_t>(i + 8 * k));
        }
        return std::make_pair(points, list);
    };
    const auto [fitting_points, fitting_list] = cubes(1820);
    CasterMesh fitting(fitting_points, fitting_list);
    EXPECT_TRUE(fitting.caster.set_method(ShadowCaster::shader_method));
    const auto [rigid_points, rigid_list] = cubes(1821);
    CasterMesh rigid(rigid_points, rigid_list);
    EXPECT_FALSE(rigid.caster.set_method(ShadowCaster::shader_method));

    CasterMesh skinned_mesh(rigid_points, rigid_list);
    SkinnedPoints skinned;
    for (std::size_t v = 0; v < rigid_points.size(); ++v) {
        const auto bone = static_cast<std::uint16_t>(2 * (v / 8) % 200);
        skinned.vertices.push_back(
            {rigid_points[v], {bone, static_cast<std::uint16_t>(bone + 1), 0, 0}, {0.75f, 0.25f}});
    }
    skinned_mesh.caster.geometry_producer = &skinned;
    TriangleNormals normals(&skinned, &skinned_mesh.indices);
    skinned_mesh.caster.triangle_normals = &normals;
    PlainBones bones(200);
    std::vector<std::uint32_t> identity(200);
    for (std::uint32_t b = 0; b < identity.size(); ++b) identity[b] = b;
    bones.set_palettes({identity});
    bones.rebuild_palettes();
    skinned_mesh.model.set_bones(&bones);
    EXPECT_FALSE(skinned_mesh.caster.set_method(ShadowCaster::shader_method));
}

TEST_F(ShaderShadowTest, ASkinnedModelWithoutBlendStreamsIsRefused) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    PlainBones bones(1);
    mesh.model.set_bones(&bones);
    EXPECT_FALSE(mesh.caster.set_method(ShadowCaster::shader_method));
    mesh.caster.render(&device);
    EXPECT_TRUE(draws().empty());
}

}  // namespace
}  // namespace kvr::test
