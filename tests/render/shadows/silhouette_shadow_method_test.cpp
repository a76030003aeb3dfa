// The silhouette found on the processor, and the volume drawn from it.
#include "render/shadows/silhouette_shadow_method.h"

#include <gtest/gtest.h>

#include <cstring>

#include "render/shadows/shadow_test_support.h"

namespace kvr::test {
namespace {

class SilhouetteTest : public ShadowTest {
protected:
    SilhouetteTest() : mesh(cube_points(1.0f), cube_indices) {
        mesh.model.update_world_transform();
        mesh.caster.set_method(ShadowCaster::silhouette_method);
        method = static_cast<SilhouetteFindingShadowMethod*>(mesh.caster.method);
    }
    SilhouetteFindingShadowMethod::Entry& entry() { return *method->entries.front(); }

    CasterMesh mesh;
    SilhouetteFindingShadowMethod* method = nullptr;
};

TEST_F(SilhouetteTest, TheEdgesBetweenLitAndUnlitFacesAndTheUnlitCap) {
    struct Case {
        const char* what;
        Vector3 light;
        std::size_t silhouette;
        std::size_t cap_triangles;
    };
    const Case cases[] = {
        {"above", {0, 0, 10}, 4, 10},
        // In the plane of the top face: the top counts as lit.
        {"level with the top", {0, 0, 1}, 4, 10},
        {"beside", {10, 0, 0}, 4, 10},
        {"over a corner", {10, 10, 10}, 6, 6},
    };
    for (const Case& c : cases) {
        place_light(c.light);
        device.begin_scene();
        mesh.caster.render(&device);
        EXPECT_EQ(entry().geometry.silhouette.edges.size(), c.silhouette) << c.what;
        EXPECT_EQ(entry().cap_indices.indices.size(), 3 * c.cap_triangles) << c.what;
        EXPECT_EQ(entry().atom.primitive_count, static_cast<std::int32_t>(3 * c.silhouette)) << c.what;
    }
    // From above, each top edge's first triangle is a lit top triangle.
    place_light({0, 0, 10});
    mesh.caster.render(&device);
    for (const EdgeRecord& edge : entry().geometry.silhouette.edges) {
        const bool first_on_top = edge.first_triangle == 2 || edge.first_triangle == 3;
        EXPECT_EQ(edge.orientation, first_on_top ? 1u : 0u);
    }
}

TEST_F(SilhouetteTest, DrawsTheExtrudedEdgesAndTheCapInTheShadowLayer) {
    mesh.caster.render(&device);
    const std::vector<const FrameEvent*> drawn = draws();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_FALSE(drawn[0]->indexed);
    EXPECT_EQ(drawn[0]->primitive_count, 12);
    EXPECT_TRUE(drawn[1]->indexed);
    EXPECT_EQ(drawn[1]->primitive_count, 10);
    for (const FrameEvent* event : drawn) EXPECT_EQ(event->layer_id, shadow_volume_layer);

    // Nine vertices an edge: E0 F1 F0 E0 E1 F1 E1 C1 F1.
    const wd3d::VertexCopy* copy = device.vertex_copy(&entry().geometry);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->bytes.size(), 4u * 9 * 16);
    const EdgeRecord& edge = entry().geometry.silhouette.edges.front();
    const Vector3 a = mesh.geometry.points[edge.first_vertex];
    const Vector3 b = mesh.geometry.points[edge.second_vertex];
    const Vector3 e = edge.orientation == 0 ? a : b;
    const Vector3 f = edge.orientation == 0 ? b : a;
    const Vector3 c = entry().geometry.centroid;
    const Vector3 expected[9] = {e, f, f, e, e, f, e, c, f};
    const float w[9] = {0, 1, 0, 0, 1, 1, 1, 1, 1};
    for (int v = 0; v < 9; ++v) {
        float written[4];
        std::memcpy(written, copy->bytes.data() + 16 * v, sizeof written);
        EXPECT_EQ((Vector3{written[0], written[1], written[2]}), expected[v]) << v;
        EXPECT_EQ(written[3], w[v]) << v;
    }
}

TEST_F(SilhouetteTest, SearchesAgainOnlyWhenTheLightMovesRelativeToTheModelOrTheMeshChanges) {
    mesh.caster.render(&device);
    const std::uint32_t searched = entry().geometry.version;
    mesh.caster.render(&device);
    EXPECT_EQ(entry().geometry.version, searched);

    // Model and light move together: the light rests in model space.
    mesh.model.set_local_position({5, 0, 0});
    mesh.model.update_world_transform();
    place_light({5, 0, 10});
    mesh.caster.render(&device);
    EXPECT_EQ(entry().geometry.version, searched);

    // New indices alone force a search.
    ++mesh.indices.version;
    mesh.caster.render(&device);
    EXPECT_EQ(entry().geometry.version, searched + 1);

    place_light({5, 1, 10});
    mesh.caster.render(&device);
    EXPECT_EQ(entry().geometry.version, searched + 2);
}

TEST_F(SilhouetteTest, ALightInsideTheMeshCastsNothingNotEvenTheCap) {
    place_light({0, 0, 0.5f});
    mesh.caster.render(&device);
    EXPECT_TRUE(entry().geometry.silhouette.edges.empty());
    EXPECT_EQ(entry().cap_indices.indices.size(), 36u);
    EXPECT_TRUE(draws().empty());
}

}  // namespace
}  // namespace kvr::test
