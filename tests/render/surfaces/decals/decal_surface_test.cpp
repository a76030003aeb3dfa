#include "render/surfaces/decals/decal_surface.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/material.h"
#include "render/model/collision_mesh_db.h"
#include "render/model/model.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "render/surfaces/decals/decal_manager.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using script::idstring;

// A wall "wall_1" facing -y: two 100-unit squares in the plane y = 0, of
// the pieces "brick" (x 0 to 100) and "glass" (x 100 to 200); a plain node
// "crate" beside it.
class MeshDecals : public ::testing::Test, private StartedUp<StartUpLibrary::physics> {
protected:
    MeshDecals()
        : geometry({{0, 0, 0}, {0, 0, 100}, {100, 0, 0}, {100, 0, 100}, {200, 0, 0}, {200, 0, 100}}),
          indices({0, 2, 1, 2, 3, 1, 2, 4, 3, 4, 5, 3}) {
        system.set_device(&device);
        std::vector<IndexedRenderAtom> atoms(2);
        for (int piece = 0; piece < 2; ++piece) {
            atoms[static_cast<std::size_t>(piece)].geometry = {&geometry};
            atoms[static_cast<std::size_t>(piece)].indices = &indices;
            atoms[static_cast<std::size_t>(piece)].first_index = 6 * piece;
            atoms[static_cast<std::size_t>(piece)].primitive_count = 2;
        }
        wall.set_name(idstring("wall_1"));
        wall.set_render_groups(atoms, {&brick, &glass});
        crate.set_name(idstring("crate"));
        objects = {{idstring("wall_1"), &wall}, {idstring("crate"), &crate}};

        EXPECT_TRUE(definitions.parse_memory(
            "<decals><decal_type name=\"hole\" size=\"20 20 20\" projection=\"linear\" sustain=\"100\"/>"
            "<material name=\"stone\"><effect name=\"bullet\" decal_type=\"hole\" redirect=\"dust\"/></material>"
            "<material name=\"metal\"><effect name=\"bullet\" decal_type=\"hole\" redirect=\"sparks\"/></material>"
            "</decals>"));
        DecalManager::instance().load(definitions.root);
    }
    ~MeshDecals() override {
        DecalManager::instance().unload();
        DecalManager::instance().clear_definitions();
        CollisionMeshDB::instance().clear();
    }

    std::unique_ptr<DecalMeshSet> mesh_set(const char* text,
                                           const std::map<idstring, idstring>& pieces = {}) {
        XMLParser element;
        EXPECT_TRUE(element.parse_memory(text));
        auto set = std::make_unique<DecalMeshSet>("");
        set->load(element.root, objects, pieces);
        return set;
    }
    DecalSurface::ObjectLookup lookup() {
        return [this](idstring name) {
            const auto found = objects.find(name);
            return found != objects.end() ? found->second : nullptr;
        };
    }
    // A bullet into the wall's face at x.
    idstring shoot(DecalSurface& surface, float x, DecalSurfaceHit& hit) {
        surface.project(idstring("bullet"), {x, 0, 50}, {0, 1, 0}, {0, 0, -1}, {0, -1, 0}, hit);
        return hit.material;
    }
    const DecalProducer& holes() { return *DecalManager::instance().find_type(idstring("hole"))->producer; }

    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    Material brick{idstring("brick")};
    Material glass{idstring("glass")};
    PointGeometry geometry;
    ListIndices indices;
    Model wall;
    Object3D crate;
    std::map<idstring, Object3D*> objects;
    XMLParser definitions;
};

TEST_F(MeshDecals, PatternsSelectModelsAndPiecesGroupByMaterial) {
    const auto whole = mesh_set("<decal_surfaces><mesh object=\"wall_*\" material=\"metal\"/>"
                                "<ds_mesh object=\"crate\"/><other object=\"wall_1\"/>"
                                "<mesh object=\"wall\"/></decal_surfaces>");
    ASSERT_EQ(whole->meshes().size(), 1u);  // the crate is no model; "wall" is no pattern
    EXPECT_EQ(whole->meshes()[0].material, idstring("metal"));
    EXPECT_EQ(whole->meshes()[0].shapes->size(), 1u);

    const auto pieces = mesh_set("<decal_surfaces><mesh object=\"wall_1\" enabled=\"false\"/></decal_surfaces>",
                                 {{idstring("glass"), idstring("metal")}});
    ASSERT_EQ(pieces->meshes().size(), 2u);
    EXPECT_EQ(pieces->meshes()[0].material, idstring());  // id 0 first
    EXPECT_EQ(pieces->meshes()[1].material, idstring("metal"));
    EXPECT_FALSE(pieces->meshes()[1].enabled);
    EXPECT_EQ(pieces->find_mesh(idstring("wall_1")), 0);
    EXPECT_EQ(pieces->find_mesh(idstring("crate")), -1);
}

TEST_F(MeshDecals, DecalsRideTheMeshObjectAndGoWhenItIsDisabled) {
    const auto set = mesh_set("<decal_surfaces><mesh object=\"wall_1\"/></decal_surfaces>",
                              {{idstring("brick"), idstring("stone")}, {idstring("glass"), idstring("metal")}});
    DecalSurface surface(*set, lookup());
    ASSERT_EQ(surface.states().size(), 2u);
    EXPECT_EQ(surface.states()[0].object, &wall);

    DecalSurfaceHit on_brick;
    EXPECT_EQ(shoot(surface, 50, on_brick), idstring("stone"));
    EXPECT_FLOAT_EQ(on_brick.distance, 0.0f);
    ASSERT_EQ(holes().records().size(), 1u);
    EXPECT_EQ(holes().records()[0].attach, &wall);
    DecalSurfaceHit on_glass;
    EXPECT_EQ(shoot(surface, 150, on_glass), idstring("metal"));
    EXPECT_EQ(holes().records().size(), 2u);

    DecalSurfaceHit picked;
    surface.pick(idstring("bullet"), {150, 100, 50}, {150, -100, 50}, picked);
    EXPECT_EQ(picked.material, idstring("metal"));
    EXPECT_NEAR(picked.distance, 0.5f, 1e-4f);

    surface.set_mesh_material(idstring("wall_1"), idstring("metal"));
    DecalSurfaceHit overridden;
    EXPECT_EQ(shoot(surface, 50, overridden), idstring("metal"));

    surface.set_mesh_enabled(idstring("wall_1"), false);
    EXPECT_TRUE(holes().records().empty());
    DecalSurfaceHit disabled;
    surface.pick(idstring("bullet"), {50, 100, 50}, {50, -100, 50}, disabled);
    EXPECT_FALSE(disabled.hit());
}

TEST_F(MeshDecals, TheSurfaceTakesItsDecalsWithIt) {
    const auto set = mesh_set("<decal_surfaces><mesh object=\"wall_1\" material=\"stone\"/></decal_surfaces>");
    {
        DecalSurface surface(*set, lookup());
        DecalSurfaceHit hit;
        shoot(surface, 50, hit);
        EXPECT_EQ(holes().records().size(), 1u);
    }
    EXPECT_TRUE(holes().records().empty());
}

TEST_F(MeshDecals, AHitAtNoNumberPlacesNothing) {
    const auto set =
        mesh_set("<decal_surfaces><mesh object=\"wall_1\" material=\"stone\"/></decal_surfaces>");
    DecalSurface surface(*set, lookup());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Vector3& at : {Vector3{nan, 0, 50}, Vector3{inf, 0, 50}, Vector3{50, -inf, 50}}) {
        DecalSurfaceHit hit;
        surface.project(idstring("bullet"), at, {0, 1, 0}, {0, 0, -1}, {0, -1, 0}, hit);
        DecalSurfaceHit picked;
        surface.pick(idstring("bullet"), at, {50, 100, 50}, picked);
        EXPECT_FALSE(picked.hit());
    }
    EXPECT_TRUE(holes().records().empty());
}

// At the end of the program the decal definitions go before the units that
// still carry decal surfaces; a later file may also replace a type.
TEST_F(MeshDecals, ASurfaceOutlivesTheDecalTypesItMarked) {
    const auto set =
        mesh_set("<decal_surfaces><mesh object=\"wall_1\" material=\"stone\"/></decal_surfaces>");
    auto surface = std::make_unique<DecalSurface>(*set, lookup());
    DecalSurfaceHit hit;
    shoot(*surface, 50, hit);
    DecalManager::instance().load(definitions.root);  // a new "hole"
    shoot(*surface, 60, hit);
    EXPECT_EQ(holes().records().size(), 1u);
    DecalManager::instance().clear_definitions();
    surface.reset();
}

}  // namespace
}  // namespace kvr::test
