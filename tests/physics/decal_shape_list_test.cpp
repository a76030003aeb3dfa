#include "physics/decal_shape_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/model/collision_mesh_db.h"
#include "render/model/model.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "support/started_up.h"

namespace kvr::test {
namespace {

using script::idstring;

// A strip of four 100-unit squares along x at z = 0, two triangles each;
// the piece of material "left" holds the first two squares, "right" the
// others.
class DecalShapes : public ::testing::Test, private StartedUp<StartUpLibrary::physics> {
protected:
    DecalShapes() : geometry(points()), indices(triangle_list()) {
        // Collision meshes are read through the render device.
        system.set_device(&device);
        std::vector<IndexedRenderAtom> atoms(2);
        for (int side = 0; side < 2; ++side) {
            IndexedRenderAtom& atom = atoms[static_cast<std::size_t>(side)];
            atom.geometry = {&geometry};
            atom.indices = &indices;
            atom.first_index = 12 * side;
            atom.primitive_count = 4;
        }
        model.set_render_groups(atoms, {&left, &right});
    }
    ~DecalShapes() override { CollisionMeshDB::instance().clear(); }

    static std::vector<Vector3> points() {
        std::vector<Vector3> out;
        for (int i = 0; i <= 4; ++i) {
            out.push_back({100.0f * static_cast<float>(i), 0, 0});
            out.push_back({100.0f * static_cast<float>(i), 100, 0});
        }
        return out;
    }
    static std::vector<std::uint16_t> triangle_list() {
        std::vector<std::uint16_t> out;
        for (std::uint16_t a = 0; a < 8; a += 2) {
            out.insert(out.end(), {a, std::uint16_t(a + 2), std::uint16_t(a + 1), std::uint16_t(a + 2),
                                   std::uint16_t(a + 3), std::uint16_t(a + 1)});
        }
        return out;
    }
    // The triangles gathered in the box from (x0, y0, -10) to (x1, y1, 10).
    static std::vector<decal_producer::Triangle> gathered(const DecalShapeList& list, float x0, float y0, float x1,
                                                          float y1, const Object3D* object = nullptr) {
        DecalBox box;
        box.add({x0, y0, -10});
        box.add({x1, y1, 10});
        std::vector<decal_producer::Triangle> out;
        VectorCollector<decal_producer::Triangle> keep(out);
        list.gather(box, object, keep);
        return out;
    }

    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    Material left{idstring("left")};
    Material right{idstring("right")};
    PointGeometry geometry;
    ListIndices indices;
    Model model;
};

TEST_F(DecalShapes, BoxesGatherTheTrianglesTheyMeetInTheObjectsFrame) {
    DecalShapeList list;
    EXPECT_EQ(list.ray_fraction({0, 0, 10}, {0, 0, -10}, nullptr), 1.0f);
    ASSERT_TRUE(list.add_mesh("", model, {}));
    const std::vector<decal_producer::Triangle> square = gathered(list, 120, 20, 180, 80);
    ASSERT_EQ(square.size(), 2u);
    for (const decal_producer::Triangle& t : square) {
        for (const Vector3& p : t.position) {
            EXPECT_GE(p.x, 99.0f);
            EXPECT_LE(p.x, 201.0f);
        }
    }
    EXPECT_TRUE(gathered(list, 1000, 1000, 1100, 1100).empty());

    Object3D crate;
    crate.set_local_position({1000, 0, 0});
    crate.update_world_transform();
    const std::vector<decal_producer::Triangle> moved = gathered(list, 1120, 20, 1180, 80, &crate);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_NEAR(moved[0].position[0].x, 100.0f, 0.01f);  // in the crate's frame

    EXPECT_NEAR(list.ray_fraction({150, 50, 100}, {150, 50, -100}, nullptr), 0.5f, 1e-4f);
    EXPECT_NEAR(list.ray_fraction({1150, 50, 100}, {1150, 50, -300}, &crate), 0.25f, 1e-4f);
    EXPECT_EQ(list.ray_fraction({150, 50, 100}, {150, 50, -100}, &crate), 1.0f);
}

TEST_F(DecalShapes, GroupsRestrictTheShapeAndAMissingOneAddsNothing) {
    DecalShapeList list;
    EXPECT_FALSE(list.add_mesh("", model, {idstring("right"), idstring("missing")}));
    EXPECT_EQ(list.size(), 0u);
    ASSERT_TRUE(list.add_mesh("", model, {idstring("right")}));
    EXPECT_TRUE(gathered(list, 20, 20, 180, 80).empty());
    EXPECT_EQ(gathered(list, 220, 20, 380, 80).size(), 4u);
}

// A unit scaled to nothing (hidden by its script) still answers in its
// position's frame: no NaN reaches the projector or the hit fraction.
TEST_F(DecalShapes, AnObjectScaledToNothingGivesFiniteAnswers) {
    DecalShapeList list;
    ASSERT_TRUE(list.add_mesh("", model, {}));
    for (const Vector3 scale : {Vector3{0, 0, 0}, Vector3{0, 1, 1}}) {
        Matrix4 m;
        m.m[0][0] = scale.x;
        m.m[1][1] = scale.y;
        m.m[2][2] = scale.z;
        m.m[3][0] = 1000;
        Object3D crate;
        crate.set_local_transform(m);
        crate.update_world_transform();
        for (const decal_producer::Triangle& t : gathered(list, 1120, 20, 1180, 80, &crate)) {
            for (const Vector3& p : t.position) EXPECT_TRUE(Vector3::is_finite(p));
        }
        const float fraction = list.ray_fraction({1150, 50, 100}, {1150, 50, -300}, &crate);
        EXPECT_TRUE(fraction >= 0.0f && fraction <= 1.0f) << fraction;
        EXPECT_NEAR(fraction, 0.25f, 1e-4f);
    }
}

}  // namespace
}  // namespace kvr::test
