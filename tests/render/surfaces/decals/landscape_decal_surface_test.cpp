#include "render/surfaces/decals/landscape_decal_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "render/surfaces/decals/decal_manager.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_parameters.h"
#include "render/surfaces/surfaces_test_support.h"

namespace kvr::test {
namespace {

using script::idstring;

// A flat 33 x 33 pixel map 320 units a side: cells of 10 units.
class LandscapeDecals : public SurfacesTest {
protected:
    LandscapeDecals() {
        files.data.write("flat.tga", tga_image(33, 33, [](int, int) { return 0xFF000000u; }));
        parameters = LandscapeParameters::create(nullptr);
        EXPECT_TRUE(parameters->parse(parse("<landscape heightmap=\"flat\" render_template=\"GOURAUD\" size=\"320\"/>")));
        landscape = Landscape::create(*parameters, Matrix4(), nullptr, culling);
    }

    // The box over the map rectangle, a unit above and below the ground.
    DecalBox map_box(float x0, float y0, float x1, float y1) const {
        DecalBox box;
        for (const Vector2& corner : {Vector2{x0, y0}, Vector2{x1, y1}}) {
            const Vector3 p = landscape->map_to_world(corner);
            box.add(p + Vector3{0, 0, 1});
            box.add(p - Vector3{0, 0, 1});
        }
        return box;
    }

    std::vector<decal_producer::Triangle> triangles(const DecalBox& box) {
        std::vector<decal_producer::Triangle> out;
        VectorCollector<decal_producer::Triangle> keep(out);
        LandscapeDecalSurface::Triangles(*landscape).produce(box, keep);
        return out;
    }

    std::unique_ptr<LandscapeParameters> parameters;
    std::unique_ptr<Landscape> landscape;
};

TEST_F(LandscapeDecals, TheGridUnderTheBoxBecomesTwoTrianglesACell) {
    const std::vector<decal_producer::Triangle> one_cell = triangles(map_box(2.2f, 3.2f, 2.8f, 3.8f));
    ASSERT_EQ(one_cell.size(), 2u);
    const auto at = [&](float x, float y) { return landscape->map_to_world({x, y}); };
    EXPECT_EQ(one_cell[0].position[0], at(2, 3));
    EXPECT_EQ(one_cell[0].position[1], at(3, 3));
    EXPECT_EQ(one_cell[0].position[2], at(2, 4));
    EXPECT_EQ(one_cell[1].position[0], at(3, 3));
    EXPECT_EQ(one_cell[1].position[1], at(3, 4));
    EXPECT_EQ(one_cell[1].position[2], at(2, 4));

    // Map x 2.5 to 4.5 takes the points 2 to 5: three cells a row.
    EXPECT_EQ(triangles(map_box(2.5f, 3.2f, 4.5f, 3.8f)).size(), 2u * 3u);
    // Beyond the edge the grid clamps to one column of points: no cell.
    EXPECT_TRUE(triangles(map_box(40.0f, 3.2f, 45.0f, 3.8f)).empty());
}

TEST_F(LandscapeDecals, DecalsLandUnattachedAndPicksAlwaysHit) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        "<decals><decal_type name=\"crater\" size=\"20 20 20\" projection=\"linear\"/>"
        "<material name=\"landscape\"><effect name=\"shell\" decal_type=\"crater\" redirect=\"dust\"/></material>"
        "</decals>"));
    DecalManager& manager = DecalManager::instance();
    manager.load(document.root);
    LandscapeDecalSurface surface(*landscape);
    const Vector3 centre = landscape->map_to_world({16.3f, 16.6f});
    DecalSurfaceHit hit;
    surface.project(idstring("shell"), centre, {0, 0, -1}, {0, 1, 0}, {0, 0, 1}, hit);
    const DecalProducer& craters = *manager.find_type(idstring("crater"))->producer;
    ASSERT_EQ(craters.records().size(), 1u);
    EXPECT_EQ(craters.records()[0].attach, nullptr);
    EXPECT_GT(craters.triangle_count(), 0);
    EXPECT_EQ(hit.material, idstring("landscape"));
    EXPECT_FLOAT_EQ(hit.distance, 0.0f);

    DecalSurfaceHit picked;
    surface.pick(idstring("shell"), {0, 0, 1000}, {0, 0, 999}, picked);
    EXPECT_EQ(picked.material, idstring("landscape"));
    EXPECT_EQ(picked.distance, 0.0f);
    std::vector<DecalSurfaceBase*> surfaces{&surface};
    EXPECT_EQ(manager.pick_decal_effect(idstring("shell"), &surfaces, {0, 0, 100}, {0, 0, 0}, ~0ull),
              idstring("dust"));
    manager.unload();
    manager.clear_definitions();
}

}  // namespace
}  // namespace kvr::test
