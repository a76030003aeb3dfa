#include "render/model/triangle_normals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/render_test_support.h"
#include "scene/clone_manager.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::test::error_text;
using test::archive_of;
using test::archive_record;
using test::interleaved_record;
using test::topology_record;

// A right triangle in the x-y plane and one in the x-z plane.
const std::vector<Vector3> corners = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}};

using TriangleNormalsTest = test::ModelTest;

TEST_F(TriangleNormalsTest, OneUnnormalisedNormalPerWholeTriangle) {
    test::PointGeometry geometry(corners);
    test::ListIndices indices({0, 1, 2, 0, 3, 1, 2});  // the seventh index is not used
    TriangleNormals normals(&geometry, &indices);
    EXPECT_EQ(normals.type_id(), 0x003b15e1u);
    EXPECT_EQ(normals.normals(), (std::vector<Vector3>{{0, 0, 6}, {0, 8, 0}}));
}

TEST_F(TriangleNormalsTest, RecomputedOnlyWhenAProducerVersionMoves) {
    test::PointGeometry geometry(corners);
    test::ListIndices indices({0, 1, 2});
    TriangleNormals normals(&geometry, &indices);
    EXPECT_EQ(normals.normals(), (std::vector<Vector3>{{0, 0, 6}}));

    // New data the device has, but the same versions: the cached normals.
    geometry.points[1] = {4, 0, 0};
    device.acquire_geometry_producer(&geometry);
    EXPECT_EQ(normals.normals(), (std::vector<Vector3>{{0, 0, 6}}));
    ++geometry.version;
    EXPECT_EQ(normals.normals(), (std::vector<Vector3>{{0, 0, 12}}));

    indices.list = {0, 2, 1};
    device.acquire_index_producer(&indices);
    ++indices.version;
    EXPECT_EQ(normals.normals(), (std::vector<Vector3>{{0, 0, -12}}));

    // A triangle naming a vertex the geometry lacks gets no normal.
    indices.list = {0, 1, 9};
    device.acquire_index_producer(&indices);
    ++indices.version;
    EXPECT_EQ(normals.normals(), (std::vector<Vector3>{{0, 0, 0}}));
}

TEST_F(TriangleNormalsTest, IndicesPastTheVerticesAreRefusedAtLoad) {
    constexpr std::uint32_t gp = InterleavedArchiveGP::class_id;
    constexpr std::uint32_t normals_id = TriangleNormals::class_id;
    const std::string three_vertices = interleaved_record("mesh", 3, {{3, 1}}, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::string pair = test::RecordBytes().u32(1).u32(3);
    const std::string refused =
        "[TriangleNormals] Index 5 at position 2 points past the 3 vertices of bad.torvan";

    // The indices in a topology...
    const std::string with_topology =
        archive_of({archive_record(gp, 1, three_vertices),
                    archive_record(Topology::class_id, 2, topology_record(3, {0, 1, 5}, {})),
                    archive_record(TopologyIP::class_id, 3, test::RecordBytes().u32(2)),
                    archive_record(normals_id, 4, pair)});
    // ...or already in the device.
    const std::string streamed = archive_of(
        {archive_record(gp, 1, three_vertices),
         archive_record(TopologyArchiveIP::class_id, 3, test::topology_archive_record("i", 3, {0, 1, 5})),
         archive_record(normals_id, 4, pair)});
    for (const std::string& file : {with_topology, streamed}) {
        ObjectDatabase db;
        EXPECT_EQ(error_text([&] { load(db, file, "bad.torvan"); }), refused);
        EXPECT_EQ(db.size(), 0u);
    }
    EXPECT_EQ(device.accessor_count(), 0u);  // the failed load's producers went, and their accessors

    ObjectDatabase db;
    load(db, archive_of({archive_record(gp, 1, three_vertices),
                         archive_record(TopologyArchiveIP::class_id, 3,
                                        test::topology_archive_record("i", 3, {0, 1, 2})),
                         archive_record(normals_id, 4, pair)}));
    auto* normals = dynamic_cast<TriangleNormals*>(db.objects().at(2));
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->normals(), (std::vector<Vector3>{{0, 0, 1}}));
}

TEST_F(TriangleNormalsTest, ClonesShareNormalsOfStaticProducersOnly) {
    test::PointGeometry fixed(corners);
    test::PointGeometry moving(corners, 2);
    test::ListIndices indices({0, 1, 2});
    TriangleNormals shared(&fixed, &indices);
    EXPECT_EQ(shared.clone(), nullptr);

    TriangleNormals own(&moving, &indices);
    own.set_name(script::idstring("shadow"));
    own.normals();
    CloneManager clones;
    const std::uint32_t group = clones.clone_objects({&own});
    std::vector<TriangleNormals*> copies;
    clones.get_objects(copies, group, TriangleNormals::class_id);
    ASSERT_EQ(copies.size(), 1u);
    TriangleNormals* copy = copies[0];
    EXPECT_NE(copy, &own);
    EXPECT_EQ(copy->name(), script::idstring("shadow"));
    // The producers themselves do not copy: the clone reads the same pair.
    EXPECT_EQ(copy->geometry_producer(), &moving);
    EXPECT_EQ(copy->index_producer(), &indices);
    EXPECT_EQ(copy->normals(), own.normals());
}

}  // namespace
}  // namespace kvr
