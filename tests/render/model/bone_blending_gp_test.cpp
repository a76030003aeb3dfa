#include "render/model/bone_blending_gp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "producer_test_support.h"
#include "render/model/bones.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"

namespace kvr {
namespace {

using test::element;
using test::make_geometry;
using test::make_topology;
using test::near3;
using test::StreamData;
using test::Written;
using F = StreamFormat;
using U = StreamUsage;

// A bone set whose current matrices are given.
class GivenBones : public Bones {
public:
    explicit GivenBones(std::vector<Matrix4> matrices) : matrices_(std::move(matrices)) {}
    std::int32_t bone_count() const override { return static_cast<std::int32_t>(matrices_.size()); }
    const Matrix4* bone_matrix(std::int32_t bone) const override { return &matrices_.at(std::size_t(bone)); }
    const std::vector<Matrix4>& matrices() const override { return matrices_; }

    std::vector<Matrix4> matrices_;
};

// p x M by hand, row-vector convention.
Vector3 transform(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Bone 3 moves by (10, 0, 0); bone 7 turns a quarter about z and moves by
// (0, 5, 0); bone 5 is poison: any use of it shows as NaN.
std::vector<Matrix4> pose() {
    std::vector<Matrix4> bones(8);
    bones[3] = test::translation(10, 0, 0);
    bones[7].m[0][0] = 0;
    bones[7].m[0][1] = 1;
    bones[7].m[1][0] = -1;
    bones[7].m[1][1] = 0;
    bones[7].m[3][1] = 5;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto& row : bones[5].m)
        for (float& v : row) v = nan;
    return bones;
}

TEST(BoneBlendingTest, SkinnedPositionsMatchThePoseByHand) {
    const std::vector<Matrix4> m = pose();
    const std::vector<Vector3> p = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {2, -1, 0}};
    auto geometry =
        make_geometry(4, {{element(F::float3, U::position), {1, 2, 3, 1, 2, 3, 1, 2, 3, 2, -1, 0}},
                          StreamData::of_bytes(element(F::color, U::blend_indices0),
                                               {3, 7, 0, 0, 7, 5, 0, 0, 3, 3, 0, 0, 3, 7, 3, 7}),
                          {element(F::float4, U::blend_weights0),
                           {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 0.4f, 0.4f, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f}}});
    auto topology = make_topology({}, {0, 0, 0, 0});
    GivenBones bones(m);
    BoneBlendingGP producer(geometry.get(), topology.get(), &bones);
    const Written out(producer);

    const Vector3 expected[] = {
        transform(p[0], m[3]) * 0.5f + transform(p[0], m[7]) * 0.5f,  // the average of two bones
        transform(p[1], m[7]),                                        // bone 5 has weight 0: never read
        transform(p[2], m[3]) * 0.8f,                                 // weights are not renormalised
        transform(p[3], m[3]) * 0.4f + transform(p[3], m[7]) * 0.6f,  // four weights
    };
    for (std::uint32_t v = 0; v < 4; ++v) EXPECT_TRUE(near3(out.v3(U::position, v), expected[v])) << v;
    EXPECT_TRUE(near3(expected[0], {4.5f, 4, 3}));  // (11, 2, 3) and (-2, 6, 3)

    // Without weights the first bone counts fully; weights of another
    // format leave the positions zero.
    auto unweighted =
        make_geometry(1, {{element(F::float3, U::position), {1, 2, 3}},
                          StreamData::of_bytes(element(F::color, U::blend_indices0), {7, 3, 3, 3})});
    BoneBlendingGP rigid(unweighted.get(), topology.get(), &bones);
    EXPECT_TRUE(near3(Written(rigid).v3(U::position, 0), transform(p[0], m[7])));
    // A bone byte past the bone set counts as weight 0.
    auto stray =
        make_geometry(1, {{element(F::float3, U::position), {1, 2, 3}},
                          StreamData::of_bytes(element(F::color, U::blend_indices0), {200, 3, 8, 255}),
                          {element(F::float4, U::blend_weights0), {1, 0.5f, 1, 1}}});
    BoneBlendingGP guarded(stray.get(), topology.get(), &bones);
    EXPECT_TRUE(near3(Written(guarded).v3(U::position, 0), transform(p[0], m[3]) * 0.5f));
    auto odd = make_geometry(1, {{element(F::float3, U::position), {1, 2, 3}},
                                 StreamData::of_bytes(element(F::color, U::blend_indices0), {7, 3, 3, 3}),
                                 {element(F::float1, U::blend_weights0), {1}}});
    BoneBlendingGP refused(odd.get(), topology.get(), &bones);
    EXPECT_TRUE(near3(Written(refused).v3(U::position, 0), {}));
}

TEST(BoneBlendingTest, OutputLayoutDropsTheBlendStreamsAndCopiesTheRest) {
    const std::vector<float> colour = {0.25f, 0.5f, 0.75f, 1, 2, 3, 4, 5};
    auto geometry = make_geometry(
        2, {{element(F::float3, U::position), {0, 0, 0, 1, 0, 0}},
            StreamData::of_bytes(element(F::color, U::blend_indices0), {0, 0, 0, 0, 0, 0, 0, 0}),
            {element(F::float3, U::blend_weights0), {1, 0, 0, 1, 0, 0}},
            {element(F::float2, U::texcoord0), {0, 0, 1, 0}},
            {element(F::float4, U::color1), colour}});
    auto topology = make_topology({}, {0, 0});
    GivenBones bones({Matrix4()});
    BoneBlendingGP plain(geometry.get(), topology.get(), &bones);
    BoneBlendingTSGP frames(geometry.get(), topology.get(), &bones);
    const Written a(plain);
    const Written b(frames);
    const VertexLayout common = {element(F::float3, U::position), element(F::float3, U::normal),
                                 element(F::float2, U::texcoord0), element(F::float4, U::color1)};
    VertexLayout with_frames = common;
    with_frames.push_back(element(F::float3, U::binormal));
    with_frames.push_back(element(F::float3, U::tangent));
    EXPECT_EQ(a.layout, common);
    EXPECT_EQ(b.layout, with_frames);
    EXPECT_EQ(layout_size(b.layout), 72u);
    for (const Written* out : {&a, &b}) {
        EXPECT_TRUE(near3(out->v3(U::position, 1), {1, 0, 0}));
        float copied[8];
        std::memcpy(copied, out->views.find(U::color1).element(0), 16);
        std::memcpy(copied + 4, out->views.find(U::color1).element(1), 16);
        EXPECT_EQ(std::vector<float>(copied, copied + 8), colour);
    }
}

TEST(BoneBlendingTest, NormalsAndFramesComeFromTheBlendedPositions) {
    // A unit quad in the x-y plane facing +z, u along +x and v along +y, all on bone
    // 0, which turns it a quarter about x: it comes to face -y.
    Matrix4 turn;
    turn.m[1][1] = 0;
    turn.m[1][2] = 1;
    turn.m[2][1] = -1;
    turn.m[2][2] = 0;
    GivenBones bones({turn});
    auto geometry = make_geometry(
        4, {{element(F::float3, U::position), {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}},
            StreamData::of_bytes(element(F::color, U::blend_indices0), std::vector<std::uint8_t>(16, 0)),
            {element(F::float2, U::texcoord1), {0, 0, 1, 0, 1, 1, 0, 1}}});
    auto topology = make_topology({0, 1, 2, 0, 2, 3}, {0, 0, 0, 0});
    BoneBlendingTSGP producer(geometry.get(), topology.get(), &bones);
    const Written out(producer);
    for (std::uint32_t v = 0; v < 4; ++v) {
        EXPECT_TRUE(near3(out.v3(U::normal, v), {0, -1, 0}, 2e-3f)) << v;
        EXPECT_TRUE(near3(out.v3(U::binormal, v), {1, 0, 0}, 2e-3f)) << v;  // dP/du
        EXPECT_TRUE(near3(out.v3(U::tangent, v), {0, 0, -1}, 2e-3f)) << v;  // -dP/dv
    }

    // Moving the bones changes what the next write gives.
    bones.matrices_[0] = Matrix4();
    BoneBlendingGP plain(geometry.get(), topology.get(), &bones);
    EXPECT_TRUE(near3(Written(plain).v3(U::normal, 2), {0, 0, 1}, 2e-3f));
}

TEST(BoneBlendingTest, AnyDifferenceInTheSmoothingByteMakesAHardEdge) {
    // Two triangles that meet at an angle; the flags differ only in bit 1.
    GivenBones bones({Matrix4()});
    auto geometry = make_geometry(
        6, {{element(F::float3, U::position), {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}},
            StreamData::of_bytes(element(F::color, U::blend_indices0), std::vector<std::uint8_t>(24, 0))});
    auto split = make_topology({0, 1, 2, 3, 4, 5, 0, 1, 99}, {0, 0, 0, 2, 2, 2});
    BoneBlendingGP producer(geometry.get(), split.get(), &bones);
    const Written out(producer);
    EXPECT_TRUE(near3(out.v3(U::normal, 2), {0, 0, 1}, 2e-3f));
    const float third = 1.0f / std::sqrt(3.0f);
    EXPECT_TRUE(near3(out.v3(U::normal, 3), {third, -third, third}, 2e-3f));
}

// A skinned and a static producer over one mesh of a file: the static one's
// first upload gives back its claim on the vertices and indices, which the
// skinned one writes from at every draw. The skinned one keeps them.
TEST(BoneBlendingTest, AStaticProducerOfTheSameMeshReleasesNothingItWritesFrom) {
    GivenBones bones({Matrix4()});
    auto geometry = make_geometry(
        3, {{element(F::float3, U::position), {0, 0, 0, 1, 0, 0, 0, 1, 0}},
            StreamData::of_bytes(element(F::color, U::blend_indices0), std::vector<std::uint8_t>(12, 0))});
    auto topology = make_topology({0, 1, 2}, {0, 0, 0});
    NormalManagingGP plain(geometry.get(), topology.get());
    TopologyIP indices(topology.get());
    BoneBlendingGP skinned(geometry.get(), topology.get(), &bones);
    BoneBlendingTSGP framed(geometry.get(), topology.get(), &bones);
    for (PersistentObject* loaded :
         std::initializer_list<PersistentObject*>{&plain, &indices, &skinned, &framed})
        loaded->finish_load();
    plain.release_source_data();
    indices.release_source_data();
    for (GeometryProducer* producer : std::initializer_list<GeometryProducer*>{&skinned, &framed}) {
        VertexLayout layout;
        std::int32_t count = 0;
        producer->vertex_layout(layout, count);
        EXPECT_EQ(count, 3);
    }
    EXPECT_EQ(topology->indices.size(), 3u);
    EXPECT_TRUE(near3(Written(skinned).v3(U::position, 1), {1, 0, 0}));
}

using BoneBlendingLoadTest = test::ModelTest;

TEST_F(BoneBlendingLoadTest, RecordsLoadSaveAndCloneOverTheSameMesh) {
    using test::archive_of;
    using test::archive_record;
    const std::string geometry = test::geometry_record({{3, 1}}, 1, {1, 2, 3});
    const std::string topology = test::topology_record(3, {}, {0});
    const std::string plain = test::RecordBytes().text("skin").u32(1).u32(2).u32(0);
    const std::string frames = test::RecordBytes().text("skin_ts").u32(1).u32(2).u32(0).u8(0);
    const std::string file = archive_of({archive_record(Geometry::class_id, 1, geometry),
                                         archive_record(Topology::class_id, 2, topology),
                                         archive_record(BoneBlendingGP::class_id, 3, plain),
                                         archive_record(BoneBlendingTSGP::class_id, 4, frames)});
    ObjectDatabase db;
    load(db, file);
    auto* a = test::first_of<BoneBlendingGP>(db);
    auto* b = test::first_of<BoneBlendingTSGP>(db);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->geometry(), test::first_of<Geometry>(db));
    EXPECT_EQ(b->topology(), test::first_of<Topology>(db));
    EXPECT_EQ(b->texcoord_set, 0);
    EXPECT_EQ(a->storage_kind(), 2);
    EXPECT_EQ(test::first_of<Geometry>(db)->pending_uploads, 0);  // never released by these
    EXPECT_EQ(save(db), file);

    a->version = 4;
    std::unique_ptr<Clonable> copy(a->clone());
    auto* twin = dynamic_cast<BoneBlendingGP*>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->name(), a->name());
    EXPECT_EQ(twin->geometry(), a->geometry());
    EXPECT_EQ(twin->version, 4u);
    EXPECT_EQ(twin->instance_id, a->instance_id);
    EXPECT_EQ(twin->device_resource, nullptr);
}

}  // namespace
}  // namespace kvr
