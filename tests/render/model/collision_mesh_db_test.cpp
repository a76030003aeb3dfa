#include "render/model/collision_mesh_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "model_test_support.h"
#include "render/model/model.h"
#include "render/render_test_support.h"
#include "scene/scene_handlers.h"

namespace kvr {
namespace {

// Vertices with a normal and no position.
class NormalsOnly : public GeometryProducer {
public:
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout.push_back({StreamFormat::float3, StreamUsage::normal});
        vertex_count = 3;
    }
    void write_vertices(void*, std::int32_t, std::int32_t) override {}
};

class CollisionMeshes : public test::ModelTest {
protected:
    ~CollisionMeshes() override { CollisionMeshDB::instance().clear(); }

    // A model of one atom per (geometry, indices) pair.
    void make(const std::vector<std::pair<GeometryProducer*, IndexProducer*>>& pairs) {
        std::vector<IndexedRenderAtom> atoms;
        for (const auto& [geometry, indices] : pairs) {
            IndexedRenderAtom atom;
            atom.geometry = {geometry};
            atom.indices = indices;
            atoms.push_back(atom);
        }
        model.set_render_groups(atoms, {});
    }

    Model model;
};

// A unit cube as exported for flat shading: four corners per face.
std::vector<Vector3> split_cube() {
    const float s[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<Vector3> points;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {0.0f, 1.0f}) {
            for (const auto& c : s) {
                float p[3];
                p[axis] = side;
                p[(axis + 1) % 3] = c[0];
                p[(axis + 2) % 3] = c[1];
                points.push_back({p[0], p[1], p[2]});
            }
        }
    }
    return points;
}

std::vector<std::uint16_t> split_cube_indices() {
    std::vector<std::uint16_t> indices;
    for (std::uint16_t face = 0; face < 6; ++face) {
        const std::uint16_t b = face * 4;
        indices.insert(indices.end(), {b, std::uint16_t(b + 1), std::uint16_t(b + 2), b, std::uint16_t(b + 2),
                                       std::uint16_t(b + 3)});
    }
    return indices;
}

TEST_F(CollisionMeshes, SplitVerticesWeldInTriangleOrderAndTheMeshIsShared) {
    test::PointGeometry geometry(split_cube());
    test::ListIndices indices(split_cube_indices());
    make({{&geometry, &indices}});
    CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::instance().build_mesh_geometry(model);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions().size(), 8u);
    const IndexRecord* record = mesh->indices();
    ASSERT_EQ(record->index_count, 36u);
    EXPECT_EQ(record->primitive_kind, 3u);
    // Triangle i of the source is triangle i of the copy.
    const std::vector<Vector3> source = split_cube();
    const std::vector<std::uint16_t> source_indices = split_cube_indices();
    const StreamView view = mesh->streams()->find(StreamUsage::position);
    ASSERT_EQ(view.count, 8u);
    EXPECT_EQ(view.stride, 12u);
    for (std::size_t i = 0; i < 36; ++i) {
        Vector3 p;
        std::memcpy(&p, view.element(record->indices[i]), sizeof p);
        EXPECT_EQ(p, source[source_indices[i]]) << i;
    }
    EXPECT_EQ(*mesh->vertex_layout(), (VertexLayout{{StreamFormat::float3, StreamUsage::position}}));
    EXPECT_TRUE(mesh->provide_stream(StreamUsage::position));
    EXPECT_FALSE(mesh->provide_stream(StreamUsage::normal));

    EXPECT_EQ(CollisionMeshDB::instance().build_mesh_geometry(model), mesh);
    // The level's unload empties the cache through the scene handlers.
    for (const auto& unload : scene_handlers().level_unloaded) unload();
    EXPECT_EQ(CollisionMeshDB::instance().size(), 0u);
}

TEST_F(CollisionMeshes, PositionsOneBitApartStaySeparate) {
    const float x = 1.0f;
    const float next = std::nextafter(x, 2.0f);
    test::PointGeometry geometry({{x, 0, 0}, {next, 0, 0}, {0, 1, 0}, {x, 0, 0}});
    test::ListIndices indices({0, 1, 2, 3, 2, 0});
    make({{&geometry, &indices}});
    CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::instance().build_mesh_geometry(model);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions().size(), 3u);
    EXPECT_EQ(mesh->welded_indices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 0}));
}

// A NaN coordinate from a broken export is unordered against every number:
// it must weld only with itself, never take over the real corners beside it.
TEST_F(CollisionMeshes, NotANumberPositionsWeldOnlyWithEachOther) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    test::PointGeometry geometry({{nan, 0, 0}, {1, 0, 0}, {2, 0, 0}, {nan, 0, 0}, {1, 0, nan}, {1, 0, 0}});
    test::ListIndices indices({0, 1, 2, 3, 4, 5});
    make({{&geometry, &indices}});
    CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::instance().build_mesh_geometry(model);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->welded_indices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 3, 1}));
    ASSERT_EQ(mesh->positions().size(), 4u);
    EXPECT_EQ(mesh->positions()[1], (Vector3{1, 0, 0}));
    EXPECT_EQ(mesh->positions()[2], (Vector3{2, 0, 0}));
}

TEST_F(CollisionMeshes, TheFirstAtomWithPositionsCountsAndNoneGivesNull) {
    NormalsOnly normals;
    test::ListIndices first({0, 1, 2});
    test::PointGeometry geometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    test::ListIndices second({2, 1, 0});
    make({{&normals, &first}, {&geometry, &second}});
    CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::instance().build_mesh_geometry(model);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions(), (std::vector<Vector3>{{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}));

    Model bare;
    bare.set_render_groups({}, {});
    EXPECT_EQ(CollisionMeshDB::instance().build_mesh_geometry(bare), nullptr);
}

TEST_F(CollisionMeshes, AKeptMeshOutlivesClear) {
    test::PointGeometry geometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    test::ListIndices indices({0, 1, 2});
    make({{&geometry, &indices}});
    CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::instance().build_mesh_geometry(model);
    ASSERT_NE(mesh, nullptr);
    GeometryAccessorRef kept(mesh);
    CollisionMeshDB::instance().clear();
    EXPECT_EQ(kept->reference_count(), 1);
    EXPECT_EQ(mesh->positions().size(), 3u);
    // A new request welds anew.
    EXPECT_NE(CollisionMeshDB::instance().build_mesh_geometry(model), nullptr);
}

// A unit type released mid-level and the next one made where its producers
// were: the newcomer gets its own mesh, not the freed one's.
TEST_F(CollisionMeshes, ProducersMadeWhereFreedOnesWereAreWeldedAnew) {
    std::optional<test::PointGeometry> geometry(std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    std::optional<test::ListIndices> indices(std::vector<std::uint16_t>{0, 1, 2});
    make({{&*geometry, &*indices}});
    ASSERT_NE(CollisionMeshDB::instance().build_mesh_geometry(model), nullptr);

    const std::vector<Vector3> moved{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
    geometry.emplace(moved);
    indices.emplace(std::vector<std::uint16_t>{0, 1, 2});
    make({{&*geometry, &*indices}});
    const CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::instance().build_mesh_geometry(model);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions(), moved);
}

}  // namespace
}  // namespace kvr
